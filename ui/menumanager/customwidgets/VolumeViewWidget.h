// The volume pop-up: a slider of the speaker volume step (1-16; the window widens it to
// 0-16) with the audio path's icon inside its left end. It hides 3 s after the last show;
// shown while idle it plays the ring tone as a sample and stops it when it hides. One
// instance, a child of the main window. Main thread only.
#pragma once

#include "menumanager/customwidgets/CustomQWidget.h"

class QLabel;
class QSlider;
class QTimer;

class VolumeViewWidget : public CustomQWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayPeriodMs = 3000;

    explicit VolumeViewWidget(QWidget *parent = nullptr);

    QSlider *volumeSlider() const { return m_slider; }
    QLabel *volumeLabel() const { return m_label; }
    QLabel *icon() const { return m_icon; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    // The idle screen's look: light images, and the property "lightIcons" for the theme.
    // The theme's rules for it and for the slider's and label's object names as they are
    // apply now when visible, else at the next show, since restyling reloads the icon images
    // and the idle screen switches the look at every visit.
    void setLightIcons(bool light);
    bool lightIcons() const { return m_lightIcons; }
    // Moves the slider while the pop-up is visible; the icon is chosen again at 0 and 1.
    void setVolume(int value);
    bool timerActive() const;
    // Milliseconds the pop-up stays after the last show (3000).
    void setDisplayPeriod(int ms) { m_displayPeriod = ms; }

public slots:
    // Brings the pop-up up with the configured volume of the current mode (and the
    // ring-tone sample while idle), or keeps it up another 3 s.
    void show() override;
    // Hides it; stops the sample unless a call rings by now.
    void hide() override;
    // Audio's volumeUpdated: the current volume into the slider while visible.
    void changeVolume();

private:
    void updateIcon();
    // Makes the theme's rules apply, to the children too: now when visible, else at the next show.
    void restyle();

    QSlider *m_slider;
    QLabel *m_label;
    QLabel *m_icon;
    QTimer *m_timer;
    int m_displayPeriod = kDisplayPeriodMs;
    bool m_active = false;
    bool m_lightIcons = true;
    bool m_restylePending = false;
};
