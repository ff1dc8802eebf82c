// The window's three areas, placed by hand.
#include "menumanager/customwidgets/StackedAreas.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

StackedAreas::StackedAreas(QWidget *parent, QWidget *top, QWidget *main, QWidget *bottom)
    : QObject(parent), m_parent(parent), m_top(top), m_main(main), m_bottom(bottom)
{
    parent->installEventFilter(this);
    place();
}

bool StackedAreas::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request comes when an area's limits may have changed: placing again costs
    // three unchanged geometries.
    if (watched == m_parent && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return false;
}

void StackedAreas::place()
{
    // The main area takes what the other two leave; in a parent too low for the three the soft
    // keys stay at its foot, as a box layout leaves them (it takes the shortage from the
    // largest item, which its minimum height then keeps from shrinking).
    const QRect r = m_parent->contentsRect();
    const int top = m_top->minimumHeight();
    const int bottom = m_bottom->minimumHeight();
    const int main = std::max(0, std::min(r.height() - top - bottom, m_main->maximumHeight()));
    m_top->setGeometry(r.x(), r.y(), r.width(), top);
    m_main->setGeometry(r.x(), r.y() + top, r.width(), main);
    m_bottom->setGeometry(r.x(), r.y() + top + main, r.width(), bottom);
}
