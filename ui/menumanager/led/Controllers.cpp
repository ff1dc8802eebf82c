// State controllers: what they were asked.
#include "menumanager/led/Controllers.h"

#include <cstring>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/led/Controllers";
const uint32_t kVoiceMailLength = 21;
}  // namespace

MWIController &MWIController::instance()
{
    static MWIController *controller = new MWIController;
    return *controller;
}

void MWIController::notifyVoiceMail(const uint8_t *payload, uint32_t length)
{
    if (length < kVoiceMailLength) {
        ULOG_ERROR("Voice-mail notice of %u bytes is too short", length);
        return;
    }
    int32_t newCount;
    int32_t oldCount;
    memcpy(&newCount, payload + 5, 4);
    memcpy(&oldCount, payload + 9, 4);
    m_new[payload[0]] = newCount;
    ULOG_INFO("Voice mail of account %d: %d new, %d old", payload[0] + 1, newCount, oldCount);
    emit updated();
}

int MWIController::newMessages(int account) const
{
    auto it = m_new.find(account);
    return it == m_new.end() ? 0 : it->second;
}

LED::Controller &LED::Controller::instance()
{
    static Controller *controller = new Controller;
    return *controller;
}

LED::Controller::Controller()
{
    for (auto &led : m_leds)
        led.reset(new Led);
    ULOG_DEBUG("LED controller made");
}

LED::Led *LED::Controller::led(int id)
{
    return id >= 0 && id < kLedCount ? m_leds[id].get() : nullptr;
}
