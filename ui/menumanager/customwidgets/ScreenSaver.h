// The picture that covers the idle screen after a time without keys. It keeps its own
// inactivity timer, which its owner (the idle screen) restarts on key activity; shown, it
// takes the keyboard, and the key that closes it is passed on to the window so that it still
// acts on the idle screen. The clock and the status line stand centred over the picture
// unless ShowTime is off. Main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <list>
#include <string>

#include "configmanager/IObserver.h"

class QTimer;
class StatusLine;
class TimeDateWidget;

class ScreenSaver : public QWidget, public IObserver {
    Q_OBJECT
public:
    enum WakeUpReason { KeyWakeUp = 0, BlfWakeUp = 1 };

    // parent: the main window, which gets the passed-on keys and the keyboard back.
    explicit ScreenSaver(QWidget *parent);
    ~ScreenSaver() override;

    // "<number><unit>" in ms: unit h, m or s, a bare number is seconds. Anything else, and
    // a period of 0 or less, gives the default of 3 h with a warning; at most one day.
    static int periodFromText(const std::string &text);

    void restartTimer();
    void stopTimer();
    bool isWakeUpAllowed(int reason) const;
    void updateLanguage();
    void configNotify(const ObserverKeyList &keys) override;

    bool isEnabled() const { return m_enabled; }
    int period() const { return m_time; }
    bool timerActive() const;
    const QPixmap &image() const { return m_image; }
    TimeDateWidget *clock() const { return m_clock; }
    StatusLine *statusLine() const { return m_statusLine; }

public slots:
    // The timer's end: shown only over the idle screen.
    void show();
    void hide();

signals:
    void opened();
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadImage(const QString &name);
    // The clock and the status line, by ShowTime.
    void applyShowTime();

    QWidget *m_window;
    QTimer *m_timer;
    TimeDateWidget *m_clock;
    StatusLine *m_statusLine;
    QPixmap m_image;
    bool m_enabled = false;
    int m_time = 0;
    QString m_imageName;
    bool m_showTime = true;
    bool m_wakeOnBLF = true;
    std::list<std::string> m_keys;
};
