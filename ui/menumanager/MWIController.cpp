// The message-waiting controller.
#include "menumanager/MWIController.h"

#include <cstring>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/led/LedController.h"
#include "menumanager/led/SysController.h"

namespace {
const char kLogSource[] = "menumanager/MWIController";
const char kNode[] = "config.UserInterface.Notifications";
const char kVoiceMessages[] = "VoiceMessages";
}  // namespace

MWIController &MWIController::instance()
{
    static MWIController *controller = new MWIController;
    return *controller;
}

MWIController::MWIController()
{
    initUserNotifications();
    m_observedKeys.push_back(std::string(kNode) + "," + kVoiceMessages);
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

void MWIController::initUserNotifications()
{
    int enabled = 0;
    if (RConfiguration::instance().getBool(kNode, kVoiceMessages, enabled))
        m_notificationEnabled = enabled;
    else
        ULOG_ERROR("%s: Can't get value from configuration", "initUserNotifications");
}

bool MWIController::anyRecordWithNew() const
{
    for (const VoiceMailRecord &record : m_records)
        if (record.newMessages != 0)
            return true;
    return false;
}

void MWIController::applyMessageLed()
{
    LED::Led &led = LED::Controller::instance().led(LED::Message);
    if (m_notificationEnabled && m_anyNewMessages)
        led.onGreen(LED::averageBlink);
    else
        led.off();
}

void MWIController::notifyVoiceMail(const uint8_t *payload, uint32_t length)
{
    if (!payload) {
        ULOG_ERROR("Notify is empty");
        return;
    }
    if (length < sizeof(VoiceMailRecord)) {
        ULOG_ERROR("Voice-mail notice of %u bytes is too short", length);
        return;
    }
    VoiceMailRecord record;
    memcpy(&record, payload, sizeof(record));
    if (record.accountIndex >= kAccounts) {
        ULOG_ERROR("Voice-mail notice for account index %u refused", record.accountIndex);
        return;
    }
    m_records[record.accountIndex] = record;
    ULOG_INFO("Voice mail of account %d: %d new, %d old", record.accountIndex + 1, record.newMessages,
              record.oldMessages);
    if (!m_notificationEnabled) {
        applyMessageLed();
        return;
    }
    m_anyNewMessages = record.newMessages != 0 || anyRecordWithNew();
    applyMessageLed();
    emit vmailsUpdated(record.accountIndex + 1);
    SysController::instance().update();
}

int MWIController::newMessages() const
{
    if (!m_notificationEnabled)
        return 0;
    int total = 0;
    for (const VoiceMailRecord &record : m_records)
        total += record.newMessages;
    return total;
}

int MWIController::getNewMessages(int account) const
{
    if (account < 1 || account > kAccounts) {
        ULOG_ERROR("%s(): Invalid account: %d", "getNewMessages", account);
        return -1;
    }
    return m_records[account - 1].newMessages;
}

MWIController::Info MWIController::getInfo(int account) const
{
    Info info = {};
    if (account < 1 || account > kAccounts) {
        ULOG_ERROR("%s(): Invalid account: %d", "getInfo", account);
        return info;
    }
    info.record = m_records[account - 1];
    info.valid = 1;
    return info;
}

void MWIController::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s", e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s", node.c_str());
        ULOG_DEBUG("Param: %s; Value: %s", param.c_str(), value.c_str());
        if (node != kNode || param != kVoiceMessages)
            continue;
        int enabled = 0;
        if (!RConfiguration::instance().getBool(kNode, kVoiceMessages, enabled)) {
            ULOG_ERROR("%s: Can't get value from configuration", "configNotify");
            continue;
        }
        // The daemon reports every parameter of a changed node: a repeat is no change.
        if (bool(enabled) == m_notificationEnabled)
            continue;
        m_notificationEnabled = enabled;
        m_anyNewMessages = m_notificationEnabled && anyRecordWithNew();
        applyMessageLed();
        emit vmailsUpdated(0);
        SysController::instance().update();
    }
}
