// The message-waiting controller.
#include "menumanager/MWIController.h"

#include <cstring>

#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/led/LedController.h"
#include "menumanager/led/SysController.h"

namespace {
const char kLogSource[] = "menumanager/MWIController";
}  // namespace

MWIController &MWIController::instance()
{
    static MWIController *controller = new MWIController;
    return *controller;
}

MWIController::MWIController() : m_switch("VoiceMessages", kLogSource)
{
    // The switch is read before the observer is attached, since notifyVoiceMail consults it from
    // the first record on.
    m_switch.read();
    m_observedKeys.push_back(m_switch.observedKey());
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

bool MWIController::anyRecordWithNew() const
{
    for (const VoiceMailRecord &record : m_records)
        if (record.newMessages != 0)
            return true;
    return false;
}

// Works from the switch and m_anyNewMessages alone, so callers bring that flag up to date first.
void MWIController::applyMessageLed()
{
    LED::Led &led = LED::Controller::instance().led(LED::Message);
    if (m_switch.enabled() && m_anyNewMessages)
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
    // Copied rather than cast, because the payload need not be aligned for the record; of a longer
    // payload just the first 21 bytes are used.
    VoiceMailRecord record;
    memcpy(&record, payload, sizeof(record));
    if (record.accountIndex >= kAccounts) {
        ULOG_ERROR("Voice-mail notice for account index %u refused", record.accountIndex);
        return;
    }
    // Stored before the switch is looked at, so configNotify can work out the right state when the
    // notification is turned on later.
    m_records[record.accountIndex] = record;
    ULOG_INFO("Voice mail of account %d: %d new, %d old", record.accountIndex + 1, record.newMessages,
              record.oldMessages);
    // m_anyNewMessages is left as it was here; configNotify computes it afresh when the switch
    // changes.
    if (!m_switch.enabled()) {
        applyMessageLed();
        return;
    }
    // The new record is already in m_records, so the first test is just a shortcut. If account 3
    // drops to 0 while account 5 still has 2, the flag stays true and the LED goes on blinking.
    m_anyNewMessages = record.newMessages != 0 || anyRecordWithNew();
    applyMessageLed();
    // Index 0 is sent as account 1, which leaves 0 free for configNotify to mean that the switch
    // changed.
    emit vmailsUpdated(record.accountIndex + 1);
    SysController::instance().update();
}

int MWIController::newMessages() const
{
    if (!m_switch.enabled())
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
    // Zeroed first, so a refused account returns valid 0 and an empty record.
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
    if (!m_switch.changedBy(keys))
        return;
    // Turning the switch on picks up messages that came while it was off, since their records were
    // kept.
    m_anyNewMessages = m_switch.enabled() && anyRecordWithNew();
    applyMessageLed();
    emit vmailsUpdated(0);
    SysController::instance().update();
}
