// State controllers: what they were asked.
#include "menumanager/led/Controllers.h"

#include <algorithm>
#include <cstring>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"

namespace {
// Keeps the latest voice-mail counts of each account and announces new ones. A notice is checked
// for length and account, stored as a whole record and then signalled; listeners read the counts
// back through the getters. A refused notice changes nothing and sends no signal.
const char kLogSource[] = "menumanager/led/Controllers";
// The last field read starts at byte 17 and has 4 bytes: 17 + 4 = 21.
const uint32_t kVoiceMailLength = 21;
}  // namespace

MWIController &MWIController::instance()
{
    // Never deleted, so widgets destroyed late can still disconnect from it.
    static MWIController *controller = new MWIController;
    return *controller;
}

void MWIController::notifyVoiceMail(const uint8_t *payload, uint32_t length)
{
    if (length < kVoiceMailLength) {
        ULOG_ERROR("Voice-mail notice of %u bytes is too short", length);
        return;
    }
    // Index 7 becomes account 8, the last one accepted; index 8 becomes 9 and is refused.
    const int account = payload[0] + 1;
    if (account > kAccounts) {
        ULOG_ERROR("Voice-mail notice for account %d ignored", account);
        return;
    }
    Info info;
    // The fields start at odd offsets, so they are copied bytewise instead of read through an
    // int32_t pointer.
    memcpy(&info.newMessages, payload + 5, 4);
    memcpy(&info.savedMessages, payload + 9, 4);
    memcpy(&info.urgentNewMessages, payload + 13, 4);
    memcpy(&info.urgentSavedMessages, payload + 17, 4);
    info.valid = true;
    // Stored before the signals, because directly connected slots read the record at once.
    m_info[account] = info;
    ULOG_INFO("Voice mail of account %d: %d new, %d old", account, info.newMessages, info.savedMessages);
    emit updated();
    emit vmailsUpdated(account);
}

int MWIController::newMessages() const
{
    if (!RConfiguration::optionalBool("config.UserInterface.Notifications", "VoiceMessages").value_or(false))
        return 0;
    // Negative counts add nothing: 3, -1 and 2 make 5.
    int total = 0;
    for (int account = 1; account <= kAccounts; ++account)
        total += std::max(0, getNewMessages(account));
    return total;
}

int MWIController::getNewMessages(int account) const
{
    if (account < 1) {
        ULOG_ERROR("%s(): Invalid account: %d", "getNewMessages", account);
        return -1;
    }
    auto it = m_info.find(account);
    return it == m_info.end() ? 0 : it->second.newMessages;
}

MWIController::Info MWIController::getInfo(int account) const
{
    if (account < 1) {
        ULOG_ERROR("%s(): Invalid account: %d", "getInfo", account);
        return Info();
    }
    auto it = m_info.find(account);
    return it == m_info.end() ? Info() : it->second;
}
