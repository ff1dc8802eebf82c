// One banner state of the idle screen's banner machine: its banner, the count the banner
// reports and the count the user last closed it at. Entering the state hands the banner on
// when there is something new to show, else passes on to the next state. The voice-mail
// state takes its count from the message-waiting controller. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class InfoBanner;
class QState;

class BannerControllerState : public QObject {
    Q_OBJECT
public:
    explicit BannerControllerState(const QString &name);

    // The machine's state; the machine that adds it owns it.
    QState *state() const { return m_state; }
    const QString &name() const { return m_name; }
    // Not owned: the idle screen that made the banner deletes it.
    void setBanner(InfoBanner *banner);
    InfoBanner *banner() const { return m_banner; }
    int count() const { return m_count; }
    int closedCount() const { return m_closedCount; }

signals:
    void nextState();
    void updated();
    void updateBanner(InfoBanner *banner, bool needShow);

public slots:
    // A new count; the same count changes nothing.
    virtual void update(int number);
    void enter();
    void closeBanner();

private:
    QString m_name;
    QState *m_state;
    QPointer<InfoBanner> m_banner;
    int m_count = 0;
    // The count when the banner was last closed; 0 after every change of the count.
    int m_closedCount = 0;
};

class BCNewVMailState : public BannerControllerState {
    Q_OBJECT
public:
    BCNewVMailState() : BannerControllerState("VMail") {}

public slots:
    // The number is the account that changed; the count is the total of new messages.
    void update(int number) override;
};
