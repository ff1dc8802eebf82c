// Switching a widget's look by object name: the theme's rule for the new name applies once
// the widget's own (empty) style sheet is set again.
#pragma once

#include <QWidget>

inline void restyle(QWidget *widget, const char *objectName, bool showIt = true)
{
    widget->setObjectName(objectName);
    widget->setStyleSheet(QString());
    if (showIt)
        widget->show();
}
