// A push button drawn through its kept paint.
#include "menumanager/customwidgets/KeptPaintButton.h"

#include "menumanager/customwidgets/PaintMemo.h"

KeptPaintButton::KeptPaintButton(QWidget *parent) : QPushButton(parent), m_memo(new PaintMemo(this)) {}

void KeptPaintButton::paintEvent(QPaintEvent *event)
{
    m_memo->paint(event, PaintMemo::buttonState(this), [&] { QPushButton::paintEvent(event); });
}
