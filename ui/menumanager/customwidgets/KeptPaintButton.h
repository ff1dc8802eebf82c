// A push button that draws only its own text on the style's panel (the clock lines, the
// header's account label) and keeps its paint: a change of screen paints it whole, and while
// its text and look stay its pixels are copied back. Main thread only.
#pragma once

#include <QPushButton>

class PaintMemo;

class KeptPaintButton : public QPushButton {
    Q_OBJECT
public:
    explicit KeptPaintButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintMemo *m_memo;
};
