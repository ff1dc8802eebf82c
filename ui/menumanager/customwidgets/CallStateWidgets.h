// The call screens' state widgets: the running talk time (CWTimerLabel), the state icon
// with that time (CWMiddleAnsweredCall), the arrows of a ringing call (CallAnimation, styled
// frame by frame by the theme) and the hold picture (CWHoldIcon). No call logic.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QPixmap>

#include "menumanager/customwidgets/CustomQWidget.h"

class QTimer;

// "H:mm:ss" of a time counted from base() (1 January of year 1, UTC); hours go on beyond 24.
class CWTimerLabel : public QLabel {
    Q_OBJECT
public:
    explicit CWTimerLabel(QWidget *parent = nullptr);

    static QDateTime base();
    static QString format(const QDateTime &value);

    // Shows value and ticks once a second from it.
    void setStartTime(const QDateTime &value);
    // The text stays.
    void stopTimer();
    bool timerActive() const;
    QDateTime value() const { return m_value; }

public slots:
    void showCurrentValue();

private:
    QTimer *m_timer;
    QDateTime m_value;
};

class CWMiddleAnsweredCall : public CustomQWidget {
    Q_OBJECT
public:
    explicit CWMiddleAnsweredCall(QWidget *parent = nullptr);

    // 0 "iconActive", 1 "iconHold", 2 "iconTerminated"; any other value keeps the icon.
    void setState(int state);
    void setStartTime(const QDateTime &value);
    void stopTimer();

    QLabel *icon() const { return m_icon; }
    CWTimerLabel *timerLabel() const { return m_timer; }

public slots:
    void show() override;
    void hide() override;

private:
    QLabel *m_icon;
    CWTimerLabel *m_timer;
};

// count frames named namePrefix1 .. namePrefixN; the interval is only kept for the owner.
class CallAnimation : public CustomQWidget {
    Q_OBJECT
public:
    CallAnimation(int count, int interval, const QString &namePrefix, QWidget *parent = nullptr);
    int interval() const { return m_interval; }

private:
    int m_interval;
};

// "/var/images/hold.png" (under the run root), put on the label when shown.
class CWHoldIcon : public QLabel {
    Q_OBJECT
public:
    explicit CWHoldIcon(QWidget *parent = nullptr);
    const QPixmap &picture() const { return m_picture; }

public slots:
    void show();

private:
    QPixmap m_picture;
};
