// The count of missed calls the user has not looked at: the newest missed call of the call
// history against the one counted last. Reports 0 while the missed-call notification is off.
// Main thread only.
#pragma once

#include <QObject>

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/NotificationSwitch.h"

class MissedCallsController : public QObject, public IObserver {
    Q_OBJECT
public:
    // Made on first use, never freed.
    static MissedCallsController &instance();

    unsigned missedCalls() const;
    // Counts the missed calls added to the history since the last count (the idle screen's
    // show, every call-status notice).
    void checkMissedCalls();
    // The user looked at the missed calls.
    void resetMissedCalls();
    void configNotify(const ObserverKeyList &keys) override;

signals:
    void updateMissedCalls(unsigned countMissedCalls);

private:
    MissedCallsController();
    void emitUpdate();

    int m_total = 0;
    int m_lastMissedId = -1;
    NotificationSwitch m_switch;
    std::list<std::string> m_observedKeys;
};
