// The conference a conference server mixes. Per account: the server's number, host and
// port, the account's call to the server, a state (None, Calling, Active) and a wait list
// of up to ten calls that are to be moved into the server's conference once its call is
// under way. Decides what the conference key does. Main thread only; one object for the
// program's life.
#pragma once

#include <QString>

#include <array>
#include <string>

#include "calls/Conference.h"

struct RemoteConfRequest;

class RemoteConference : public Conference {
    Q_OBJECT
public:
    enum State { None = 0, Calling = 1, Active = 2 };
    static constexpr int kWaitSlots = 10;
    static const char kHoldCallsScreen[];

    static RemoteConference &getInstance();

    // Enabled: the account is enabled, its mode is Remote and its "Server" parses.
    void updateMode(int account) override;
    bool isEnabled(int account) override;
    // Places the call to the account's conference server (the current account for an
    // unusable one); -1 when the account has no remote conference. Throws what the calls
    // manager throws.
    int addCall(int account) override;
    // Asks the SIP program to move the call into its account's server conference.
    void joinCall(int callId) override;

    State getState(int account) const;
    bool isActive(int account) const { return getState(account) == Active; }
    static const char *stateName(int state);
    int getConferenceCallId(int account) const;
    void setConferenceCallId(int account, int callId);
    QString getConferenceNumber(int account) const;
    QString getEnabledConferenceNumber(int account) const;
    QString getHost(int account) const;
    QString getPort(int account) const;
    void setState(int account, State state);

    void clearWaitList(int account);
    void clearCachedData(int account);
    // True when the call is in the account's wait list afterwards (false: no conference,
    // the conference call itself, or a full list).
    bool addToWaitList(int account, int callId);
    bool isInWaitList(int account, int callId) const;
    int waitingCount(int account) const;
    // Two waiting calls start a conference; one joins an active one.
    bool hasEnoughCalls(int account) const;
    void removeFromWaitLists(int callId);

    // The conference key; activeCallId -1 when no call screen pressed it.
    void conferenceButtonPressed(int account, int activeCallId);
    // An INVITE was sent for the call, or it is talking: the conference call makes the
    // account's conference active and the waiting calls are sent.
    void processCall(int account, int callId);
    // The call ended.
    void processCallClosed(int callId);

    // The account's server from "Server" (number[@host[:port]]); false leaves it unchanged.
    bool readServer(int account);

signals:
    // Emitted by the call screens: "holdState" or "created".
    void conferenceStateChanged(QString state, int callId);

private:
    struct Block {
        bool enabled = false;
        int callId = -1;
        State state = None;
        QString number;
        QString host;
        QString port;
        std::array<int, kWaitSlots> waiting;
        Block() { waiting.fill(-1); }
    };

    RemoteConference();
    static bool valid(int account) { return account >= 1 && account <= kAccounts; }
    Block *block(int account);
    const Block *block(int account) const;
    void fillConferenceRequest(int account, RemoteConfRequest &request) const;
    void sendCallToConference(int account, int callId);
    void sendWaitList(int account);
    void addCallToConference(int account, int callId);
    void holdIfTalking(int callId);
    bool addCallsToConf(int account);
    void createConference(int account);
    void startConference(int account, int activeCallId);
    void addCallsToActiveConference(int account, int activeCallId);
    // The call-choice screen, or null while it has no class.
    void showHoldCallsScreen();
    void showDialNumber();
    // Makes the conference call current and toggles its hold, back on the call screen.
    void showConferenceCall(int callId);

    std::array<Block, kAccounts> m_blocks;
};
