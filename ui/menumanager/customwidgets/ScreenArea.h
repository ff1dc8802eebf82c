// The window's header and soft-key areas. Their theme rule gives them a background and a
// border; on the idle screen they are bare and the idle picture shows through. Switching
// paints the area again and restyles nothing: a re-polish at every change of screen read
// the theme's rules again for the area. Main thread only.
#pragma once

#include <QWidget>

class ScreenArea : public QWidget {
    Q_OBJECT
public:
    explicit ScreenArea(const char *objectName, QWidget *parent);

    // Bare: no background or border of the theme's rule.
    void setBare(bool bare);

protected:
    // A subclass is drawn by its own paint: Qt draws a theme rule's background by itself only
    // for a plain QWidget.
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bare = false;
};
