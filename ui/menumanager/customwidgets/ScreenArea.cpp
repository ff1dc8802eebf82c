// The header and soft-key areas: the theme's background, or none on the idle screen.
#include "menumanager/customwidgets/ScreenArea.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ScreenArea::ScreenArea(const char *objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
}

void ScreenArea::setBare(bool bare)
{
    if (bare == m_bare)
        return;
    m_bare = bare;
    update();
}

void ScreenArea::paintEvent(QPaintEvent *)
{
    if (m_bare)
        return;
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
