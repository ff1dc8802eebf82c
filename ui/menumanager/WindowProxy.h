// The main window's place in the rotated scene.
#pragma once

#include <QGraphicsProxyWidget>

// A proxy whose input-method flag stays as it was when the window was embedded. Qt sets the
// flag from each new focus widget, and every change of it marks the whole window dirty: a
// focus move between a row and a line edit (entering or leaving the dial screen) painted
// the 800 x 480 window a second time. The phone has no input method.
class WindowProxy : public QGraphicsProxyWidget {
public:
    using QGraphicsProxyWidget::QGraphicsProxyWidget;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
};
