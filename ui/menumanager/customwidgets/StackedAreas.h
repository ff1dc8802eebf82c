// Places the window's header, main area and soft-key area one above the other in their
// parent, without a layout. A layout there was invalidated by every widget that a change of
// screen shows or hides inside the areas, and was done again, with the window's own layout
// behind it, at each such show: several times per key. The areas' places only follow the
// parent's size and the areas' own heights. Main thread only.
#pragma once

#include <QObject>

class QWidget;

class StackedAreas : public QObject {
public:
    // top and bottom keep their fixed heights, main takes the rest; each is as wide as the
    // parent. Watches the parent's resizes and layout requests.
    StackedAreas(QWidget *parent, QWidget *top, QWidget *main, QWidget *bottom);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_parent;
    QWidget *m_top;
    QWidget *m_main;
    QWidget *m_bottom;
};
