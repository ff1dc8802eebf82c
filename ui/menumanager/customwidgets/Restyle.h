// Switching a widget's look by object name: the theme's rule for the new name applies once
// the widget's own (empty) style sheet is set again.
#pragma once

#include <QWidget>

// A restyle re-reads the theme's rules and their images for the widget and its children:
// only a new name is worth one.
inline void restyle(QWidget *widget, const char *objectName, bool showIt = true)
{
    if (widget->objectName() != QLatin1String(objectName)) {
        widget->setObjectName(objectName);
        widget->setStyleSheet(QString());
    }
    if (showIt)
        widget->show();
}
