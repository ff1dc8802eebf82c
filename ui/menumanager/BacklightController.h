// The display backlight: bright after each key and dimmed after the configured time without
// keys (or always bright, or always dim), optionally back to the idle screen 5 s after
// dimming. Screens that need a fixed brightness disable it. Main thread only.
#pragma once

#include <QFile>
#include <QObject>

#include "configmanager/IObserver.h"

class QTimer;

class BacklightController : public QObject, public IObserver {
    Q_OBJECT
public:
    enum BacklightMode { AlwaysActive = 0, AlwaysInactive = 1, Timer = 2 };
    static constexpr int kReturnDelayMs = 5000;

    // Made on first use (the main window's construction), never freed.
    static BacklightController &instance();

    // Every key of the phone or of an expansion module: bright again and the countdown
    // restarted (timer mode with two different brightnesses only).
    void wakeUp();
    void enable();
    // Stops automatic control and applies brightness (the active one without argument).
    void disable(unsigned brightness);
    void disable();
    // Only while disabled: written at once.
    void applyBrightness(unsigned brightness);
    void setActiveBrightness(unsigned value);
    void setInactiveBrightness(unsigned value);
    // Both levels as given, without the coupling of the two setters: a screen puts back the
    // levels it had changed. Only while disabled; nothing is written.
    void setLevels(unsigned active, unsigned inactive);
    unsigned activeBrightness() const { return m_active; }
    unsigned inactiveBrightness() const { return m_inactive; }
    unsigned brightness() const { return m_current; }
    int mode() const { return m_mode; }
    bool isEnabled() const { return m_enabled; }
    bool inactivityTimerActive() const;
    bool returnTimerActive() const;

    void configNotify(const ObserverKeyList &keys) override;

public slots:
    void setInactiveBrightnessState();
    void returnToRootScreen();

private:
    BacklightController();
    void readTime();
    void applyMode();
    void write(unsigned brightness);

    QTimer *m_inactivityTimer;
    QTimer *m_returnTimer;
    QFile m_file;
    // Until the configuration says otherwise: bright, dimmed after 30 s without keys.
    unsigned m_time = 30000;
    unsigned m_active = 100;
    unsigned m_inactive = 30;
    unsigned m_current = 0;
    // m_current is what the file holds: set by each write, cleared when control comes back.
    bool m_written = false;
    bool m_returnToRoot = false;
    bool m_enabled = true;
    int m_mode = Timer;
};
