// The wall clocks: TimeDateWidget, the idle screen's and screen saver's large time over the
// date (with a soft shadow, in the configured language and date format), and CWTimeLabel,
// the upgrade screen's one-line date and time. Both tick once a second; "now" is
// Clock::currentDateTime. Main thread only.
#pragma once

#include <QLabel>
#include <QLocale>
#include <QProxyStyle>
#include <QWidget>

#include <list>
#include <string>

#include "configmanager/IObserver.h"

class QPushButton;
class QTimer;

// Draws button texts a second time under themselves, offset and in translucent black.
class TextShadowStyle : public QProxyStyle {
    Q_OBJECT
public:
    TextShadowStyle(double opacity, int left, int top, int right, int bottom);
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

private:
    double m_opacity;
    int m_left, m_top, m_right, m_bottom;
};

// "dd/MM/yyyy   hh:mm:ss", empty until the first tick.
class CWTimeLabel : public QLabel {
    Q_OBJECT
public:
    explicit CWTimeLabel(QWidget *parent = nullptr);

public slots:
    void showCurrentTime();

private:
    QTimer *m_timer;
};

class TimeDateWidget : public QWidget, public IObserver {
    Q_OBJECT
public:
    explicit TimeDateWidget(QWidget *parent = nullptr);
    ~TimeDateWidget() override;

    // Language of "config.UserInterface.Common": "RU" (also when missing) Russian, anything
    // else English; also the application's default locale. Shows at the next tick.
    void updateLanguage();
    // DateFormat of "config.System.Time.Common", "ddd, dd MMM" when missing.
    static QString dateFormat();
    void configNotify(const ObserverKeyList &keys) override;

    QPushButton *timeButton() const { return m_time; }
    QPushButton *dateButton() const { return m_date; }
    bool timerActive() const;

public slots:
    void showTime();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    QLocale m_locale;
    QString m_dateFormat;
    std::list<std::string> m_keys;
    QPushButton *m_time;
    QPushButton *m_date;
    TextShadowStyle *m_timeShadow;
    TextShadowStyle *m_dateShadow;
};
