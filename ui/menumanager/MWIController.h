// The voice-mail state of the eight accounts as the SIP program reports it: one record per
// account, kept as received; the Message LED blinks green while any account has new
// messages. "VoiceMessages" of "config.UserInterface.Notifications" turns the notification
// off: the LED stays dark and the total reads 0, while the records are still kept.
// Made on first use, never freed. Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/NotificationSwitch.h"

// One account's record, exactly as the SIP program sends it (21 bytes, little-endian).
#pragma pack(push, 1)
struct VoiceMailRecord {
    uint8_t accountIndex;  // account number - 1
    int32_t waiting;
    int32_t newMessages;
    int32_t oldMessages;
    int32_t newUrgent;
    int32_t oldUrgent;
};
#pragma pack(pop)
static_assert(sizeof(VoiceMailRecord) == 21, "the SIP program's voice-mail record");

class MWIController : public QObject, public IObserver {
    Q_OBJECT
public:
    static constexpr int kAccounts = 8;

    // A copy of an account's record; valid 0 only for an account outside 1-8.
    struct Info {
        VoiceMailRecord record;
        uint8_t valid;
    };

    static MWIController &instance();

    // payload: the 21-byte record; a shorter one, or one for an account index above 7, is
    // refused (logged) and changes nothing.
    void notifyVoiceMail(const uint8_t *payload, uint32_t length);
    // New messages over all accounts; 0 while the notification is off.
    int newMessages() const;
    // New messages of an account 1 to 8, whatever the switch; -1 (logged) outside.
    int getNewMessages(int account) const;
    Info getInfo(int account) const;
    void configNotify(const ObserverKeyList &keys) override;

signals:
    // The account (1-8) whose record came; 0 after the notification was switched.
    void vmailsUpdated(int account);

private:
    MWIController();
    bool anyRecordWithNew() const;
    void applyMessageLed();

    VoiceMailRecord m_records[kAccounts] = {};
    bool m_anyNewMessages = false;
    NotificationSwitch m_switch;
    std::list<std::string> m_observedKeys;
};
