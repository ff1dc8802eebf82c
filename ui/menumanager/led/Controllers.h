// The voice-mail counts the main window feeds (the LEDs, the backlight and the missed calls
// have their own controllers).
#pragma once

#include <QObject>

#include <cstdint>
#include <map>

// Accounts: the SIP program's notice names an account by its 0-based index; everything
// this controller offers numbers accounts 1 to 8, as AccountManager does.
class MWIController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAccounts = 8;

    // An account's counts as its last notice gave them; valid once a notice came.
    struct Info {
        int32_t newMessages = 0;
        int32_t savedMessages = 0;
        int32_t urgentNewMessages = 0;
        int32_t urgentSavedMessages = 0;
        bool valid = false;
    };

    static MWIController &instance();
    // payload of notifyVoiceMail: account index (u8, 0-based), waiting (i32), new, old, new
    // urgent and old urgent counts (i32 each); shorter payloads are refused.
    void notifyVoiceMail(const uint8_t *payload, uint32_t length);
    // New messages over the accounts 1 to 8; 0 while "VoiceMessages" of
    // "config.UserInterface.Notifications" is not "true".
    int newMessages() const;
    // New messages of an account 1 to 8 (0 when unknown); -1 below 1.
    int getNewMessages(int account) const;
    // A copy of the account's record; not valid below 1 (logged) or before its first notice.
    Info getInfo(int account) const;

signals:
    void updated();
    // A notice for that account (1 to 8) has been stored.
    void vmailsUpdated(int account);

private:
    MWIController() = default;
    std::map<int, Info> m_info;
};
