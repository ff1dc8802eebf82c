// The conference the phone mixes itself: at most two calls of one account, and the state of
// building, running and ending it. It tells the SIP program when to create, reconnect or
// hold the mixed media and tells the call screen when to show, split or remove the
// conference's screen. Main thread only; one object for the program's life.
#pragma once

#include <map>
#include <vector>

#include "calls/Conference.h"

class LocalConference : public Conference {
    Q_OBJECT
public:
    enum State { NONE = 0, NEW_CALL_PROCESS = 1, CREATING_PROCESS = 2, CREATED = 3, DESTROYING = 4 };
    enum Action { CREATE = 0, SPLIT = 1, DESTROY = 2 };
    static constexpr size_t kMaxCalls = 2;

    static LocalConference &getInstance();

    // The account is enabled and its mode (read afresh) is Local.
    bool isEnabled(int account) override;
    // Joins the call; returns callId.
    int addCall(int callId) override;
    void joinCall(int callId) override;

    void setStateNewCallProcess() { m_state = NEW_CALL_PROCESS; }
    void setStateCreatingProcess() { m_state = CREATING_PROCESS; }
    void setStateNone() { m_state = NONE; }
    bool isNewCallProcess() const { return m_state == NEW_CALL_PROCESS; }
    bool isCreatingProcess() const { return m_state == CREATING_PROCESS; }
    bool isCreated() const { return m_state == CREATED; }
    int getState() const { return m_state; }
    const char *stateName() const;
    bool containsCall(int callId) const { return m_calls.count(callId) != 0; }
    // Ascending.
    std::vector<int> getCallIds() const;
    // The id under which the call-screen list files the conference's screen.
    static int conferenceCallId() { return -1; }
    // True for an empty conference.
    bool areAllCallsHolded() const;

    void clear();
    // Only while no conference exists.
    void removePendingCall(int callId);
    void destroy();
    void removeCallsFromConference();
    // Both need two joined calls; with fewer nothing is sent (logged).
    void setCreated();
    void holdUnhold();

signals:
    void conferenceStatusChanged(LocalConference::Action action, std::vector<int> callIds);

public slots:
    // A joined call's status changed (or the call ended).
    void callStatusChange(int callId);

private:
    LocalConference() = default;
    bool hasTwoCalls(const char *operation) const;

    State m_state = NONE;
    std::map<int, int> m_calls;  // call id -> status last seen
};
