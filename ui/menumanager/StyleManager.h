// Holds the style sheet of a theme file and applies it to its own widget, from which the
// screens take their look.
#pragma once

#include <QString>
#include <QWidget>

class StyleManager {
public:
    static StyleManager &instance();

    // Reads path (the text up to its first NUL) and applies it; an empty path does nothing.
    // False when the file cannot be read.
    bool loadStyleSheet(const QString &path);
    QWidget *widget() { return &m_widget; }
    QString styleSheet() const { return m_widget.styleSheet(); }

private:
    StyleManager() = default;
    QWidget m_widget;
};
