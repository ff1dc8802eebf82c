// The one object through which the program asks about calls and acts on them: queries
// answered from the calls cache, the call commands to the SIP program, the attributes the
// UI stores in the Calls table, the name a call shows, outgoing calls and transfers
// (CallsManagerMaking.cpp). Main (Qt) thread only.
#pragma once

#include <QList>
#include <QString>

#include <string>

#include "calls/CallEntity.h"
#include "phonebook/Contact.h"

class CallScreen;
class CallsCacheList;
class Monitoring;

class CallsManager {
public:
    class Exeception {
    public:
        explicit Exeception(const std::string &text) : m_text(text) {}
        const std::string &message() const { return m_text; }

    private:
        std::string m_text;
    };

    // Made on first use, never freed.
    static CallsManager &getInstance();

    // Registered by whoever builds the call screen; not owned.
    void setCallScreen(CallScreen *screen) { m_callScreen = screen; }
    CallScreen *getCallScreen() const { return m_callScreen; }
    void setCurrentCallId(int callId) { m_currentCallId = callId; }
    int getCurrentCallId() const { return m_currentCallId; }

    // From the cache; account -1 means every account where the cache allows it.
    QList<CallEntity> getCalls();
    CallEntity getCall(int callId);
    QList<CallEntity> getCallsByAccount(int account);
    QList<CallEntity> getCallsByStatus(int account, const QString &status);
    int getTalkingCallId(int account);
    int getRingingCallId(int account);
    int getCallIdByNumber(const QString &number);
    int getHiddenCallIdByNumber(const QString &number);
    int getCallAccount(int callId);
    int accountOfCall(int callId);
    int getHiddenCallType(int callId);
    bool isCallInConference(int callId);
    QTime getTimeStartTalking(int callId);
    QString getCallNumber(int callId);
    // "incoming", "outgoing", or empty for an unknown call.
    QString getCallDirection(int callId);
    bool isCallHolded(int callId);
    bool hasHiddenCalls();
    int getCallsCount();
    int getCallsCount(int account);
    int getActiveCallsCount(int account);
    int getIncomingRingingCount(int account);
    int getOutgoingCallsCount(int account);
    int getHoldedCallsCount(int account);
    int getHiddenHoldedCallsCount(int account);
    int getReturnedCallsCount(int account);

    // 7 for a hidden call, 0 for a returned or unknown one, else the status text's value.
    int getCallStatus(int callId);
    static int statusFromString(const QString &text) { return ::statusFromString(text); }
    static QString statusToString(int status) { return ::statusToString(status); }
    // A call rings while another visible call is up.
    bool isCallWaiting();
    // Only ringing incoming calls (or only returned ones; true with no call at all).
    bool isRingingOnly();
    bool hasCallsInSetup();
    bool hasHoldedCallOnAccount(int account);

    // To the SIP program, queued for the event handler thread.
    static bool answerCall(int callId);
    bool sendMakeCall(int callId, uint8_t flag);
    bool endCall(int callId);
    bool holdCall(int callId);
    // number: cut to 255 bytes.
    bool pickupCall(int callId, int kind, const std::string &number);
    // Holds every listed talking call; the local conference's entry (-1) is held through
    // the conference when not all of its calls are held.
    void holdAllCalls();

    // Calls table writes, each followed by a cache update.
    void setContactName(int callId, const QString &name);
    void setHiddenCallType(int callId, int type);

    // mode 1: by the call's number; 0: by its diversion.
    QList<Contact> getContactNameFromNameSource(int mode, const CallEntity &entity);
    QString getContactName(const CallEntity &entity);
    QString getDiversionName(const CallEntity &entity);

    // One row of the call history: empty texts, reason -1 and SIP code 0 when it is not
    // found. The SIP code is the extended reason's first three characters as a number.
    static QString getHistoryCallNumber(int historyId);
    static QString getHistoryCallName(int historyId);
    static int getHistoryCallReason(int historyId);
    static QString getHistoryCallExtendedReason(int historyId);
    static int getHistoryCallSipCode(int historyId);

    // "ErrorShowAndBusyToneTime" in milliseconds; -1 when absent.
    static int getErrorShowAndBusyToneTime();

    // Making calls (may throw Exeception or Monitoring::Exeception).
    int addCall(const QString &number, int account, const QString &name);
    int addCall(const QString &number, const QString &server, int port);
    // These catch both exceptions: -1 on failure.
    int addOutgoingCall(const QString &number, int account);
    int saveAddCall(const std::string &number);
    void callNumber(const std::string &number);
    void commonProcessMakeCall(const std::string &number, int account);
    void processMakeCall(const std::string &number);

    // Transfers.
    void setTransferMode(bool on) { m_transferMode = on; }
    bool isTransferMode() const { return m_transferMode; }
    void setTransferCallId(int callId) { m_transferCallId = callId; }
    int getTransferCallId() const { return m_transferCallId; }
    void setTransferTargetCallId(int callId) { m_transferTargetCallId = callId; }
    int getTransferTargetCallId() const { return m_transferTargetCallId; }
    void setTransferNumber(const std::string &number) { m_transferNumber = number; }
    std::string getTransferNumber() const { return m_transferNumber; }
    void setAutoDial(bool on) { m_autoDial = on; }
    bool isAutoDial() const { return m_autoDial; }
    bool isCallInTransfer(int callId) const;
    // Throws Exeception "status unknown" when the transferred call has no status.
    bool isTransferCallRinging();
    void hideTransferCalls();
    void executeTransfer();
    void transferToNumber(const std::string &number);
    void stopTransfer();

private:
    CallsManager();
    // The account's enabled remote-conference number; empty without one.
    static QString enabledConferenceNumber(int account);
    // addCall with both exceptions logged (-1); with conferenceNumber, the account's
    // conference number calls the conference server instead.
    int addCallCaught(const QString &number, int account, bool conferenceNumber);
    // The hidden call with the dialled number (-1 when none); it becomes the transfer target
    // when it is held (and, with checkAccount, on the current account).
    int takeHiddenTarget(const std::string &number, bool checkAccount);

    int m_transferCallId = -1;
    int m_transferTargetCallId = -1;
    std::string m_transferNumber;
    bool m_autoDial = false;
    bool m_transferMode = false;
    int m_currentCallId = -1;
    CallScreen *m_callScreen = nullptr;
    Monitoring &m_monitoring;
    CallsCacheList &m_cache;
};
