// The one way out of the program for requests to other programs. Queued operations put a
// package of queue type 10 on the in-process queue, which the event handler thread turns
// into a broker frame or a configuration request; direct operations send the frame with
// MsgSend on the caller's thread. Every operation may be called from any thread.
// Returns: true when the package or frame was handed on.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ipcmessagequeue/MessageQueue.h"

class ConfigEvent;
class IObserver;

// A call to add to a remote conference, as it travels after {80, kpe 15}.
struct RemoteConfRequest {
    int32_t fromCallId;
    int32_t toCallId;
    char toNumber[256];
    char toHost[256];
    int32_t toPort;
};
static_assert(sizeof(RemoteConfRequest) == 524, "remote conference request is 524 bytes");

class MessageSender {
public:
    // Made on first use; safe when two threads ask first at once.
    static MessageSender &instance();
    MessageSender(const MessageSender &) = delete;
    MessageSender &operator=(const MessageSender &) = delete;

    // To the SIP program as eKeyPhone (80) with the sub-command of the type.
    bool keyPressDigit(int32_t callId, char digit);
    bool hold(int32_t callId);
    // flag: true to hold, false to resume.
    bool localConfHold(int32_t callId1, int32_t callId2, bool flag);
    // Texts longer than 255 bytes are cut.
    bool transfer(int32_t callId, int32_t targetCallId, const std::string &number);
    bool forward(int32_t callId, const std::string &number);
    bool answerCall(int32_t callId);
    bool makeCall(int32_t callId, uint8_t flag);
    bool endCall(int32_t callId);
    // kind: 1 the monitored party, 2 a group pickup.
    bool pickupCall(int32_t callId, int32_t kind, const std::string &number);
    bool localConfCreate(int32_t callId1, int32_t callId2);
    bool localConfConnect(int32_t callId1, int32_t callId2);
    bool consoleEvent();

    // To the configuration manager: the finished event's settings (one eSetAndSave).
    bool cmSet(const ConfigEvent &event);
    // Subscriptions; each key is node "," param (or node alone for the whole node).
    bool cmAttach(const IObserver &observer, const std::list<std::string> &keys);
    bool cmDetach(const IObserver &observer, const std::list<std::string> &keys);
    // Every key followed by ';' (writeObserverKeys adds the NUL).
    static std::string joinKeys(const std::list<std::string> &keys);

    // To the upgrade-status tool: 10 when allowed, 146 when not.
    bool respUpgradeStatus(bool allowed);
    // To the LDAP lookup program as 135; the text is cut to 127 bytes, on a UTF-8 character boundary.
    bool ldapSearchContact(const std::string &text, int32_t requestType, int32_t responseType);
    // To the auto-provisioning program as 137.
    bool updateRemoteBook();

    // Direct sends.
    // To the SIP program: {80, kpe 15, request}; nothing without a request.
    bool addCallToRemoteConf(const RemoteConfRequest *request);
    // The answer to a console request of the `control` tool (13 bytes).
    bool controlResponse(uint8_t module, uint8_t result, uint8_t command);
    // To the network daemon.
    bool wifiScan();
    // An SSID of 255 bytes or more does not fit the length byte: refused with an error line.
    bool wifiConnect(const std::string &ssid);
    bool wifiDisconnect(const std::string &ssid);
    bool bluetoothScan(int32_t on);
    // action: 1 connect, 0 disconnect.
    bool bluetoothConnect(int32_t deviceId, int32_t action);
    bool requestNetworkStatus();
    // To the media engine. The names read inverted: mediaHold sends eStartRTP (127) and
    // mediaUnhold eStopRTP (128). The answered-call screen sends mediaUnhold when the user
    // holds a call and mediaHold when a refused hold is resumed; keep the bytes as they are.
    bool mediaHold(int32_t callId);
    bool mediaUnhold(int32_t callId);

private:
    MessageSender() = default;
    bool queue(uint8_t destination, uint8_t type, const std::vector<uint8_t> &payload);
    bool subscription(uint8_t type, const IObserver &observer, const std::list<std::string> &keys);
    bool wifiRequest(uint8_t command, const char *name, const std::string &ssid);
    bool media(uint8_t command, int32_t callId);

    MessageQueue m_queue{101};  // sends only
};
