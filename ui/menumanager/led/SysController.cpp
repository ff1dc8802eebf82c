// The system LED controller.
#include "menumanager/led/SysController.h"

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MWIController.h"
#include "menumanager/MessageSender.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/led/LedController.h"

namespace {
const char kLogSource[] = "menumanager/led/SysController";
const char kEventsNode[] = "config.UserInterface.SysLED.Events";
const char kReadError[] = "%s: Can't get value from configuration";

// Both indication lookups scan this table for an exact, case-sensitive match, and each takes its
// half of the result from the same row: "blink_red" gives Red with averageBlink. A new indication
// therefore needs one row here and no other change.
const struct {
    const char *text;
    int color;
    int mode;
} kIndications[] = {
    {"green", LED::Green, LED::freeze},
    {"blink_green", LED::Green, LED::averageBlink},
    {"fast_blink_green", LED::Green, LED::fastBlink},
    {"red", LED::Red, LED::freeze},
    {"blink_red", LED::Red, LED::averageBlink},
    {"fast_blink_red", LED::Red, LED::fastBlink},
    {"blink_green_red", LED::GreenRedVariable, LED::averageBlinkGreenRedVariable},
    {"fast_blink_green_red", LED::GreenRedVariable, LED::fastBlinkGreenRedVariable},
};

// The tail brings its own leading dot: account 2 with ".Common" gives
// "config.VoIP.Accounts.Account2.Common".
std::string accountSetting(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

CallsManager &calls()
{
    return CallsManager::getInstance();
}
}  // namespace

// A lower number wins: 2 outranks 5. The comparison is strict, so equal priorities outrank neither
// way and currentEvent() keeps the one it met first. An event whose priority was never read
// outranks nothing, not even another unread one.
bool SysLedEvent::outranks(const SysLedEvent &other) const
{
    if (!m_priorityRead)
        return false;
    return !other.m_priorityRead || m_priority < other.m_priority;
}

SysController &SysController::instance()
{
    static SysController *controller = new SysController;
    return *controller;
}

SysController::SysController()
{
    // Observed keys may name one parameter after a comma, as here, or a whole node, as addEvent()
    // does for the event nodes.
    AccountManager::forEachAccount([this](int account) {
        m_observedKeys.push_back(accountSetting(account, ".SupplementaryServices.DND,Enable"));
    });
    auto enabled = [](const SysLedEvent &event) { return event.isEnabled(); };
    // The order of these calls is the list order, which decides between equal priorities. Each
    // condition tests the event's own switch first, so a disabled event does not query the phone's
    // state.
    addEvent("IncomingCall", [](const SysLedEvent &e) { return e.isEnabled() && calls().getIncomingRingingCount(-1) > 0; });
    // Hidden held calls don't count: two held calls of which two are hidden leave 0, and the event
    // stays inactive.
    addEvent("Hold", [](const SysLedEvent &e) {
        return e.isEnabled() && calls().getHoldedCallsCount(-1) - calls().getHiddenHoldedCallsCount(-1) > 0;
    });
    addEvent("ActiveCall", [](const SysLedEvent &e) { return e.isEnabled() && calls().getActiveCallsCount(-1) > 0; });
    addEvent("Error",
             [](const SysLedEvent &e) { return e.isEnabled() && Monitoring::instance().hasRegistrationError() > 0; });
    addEvent("MissingCall",
             [](const SysLedEvent &e) { return e.isEnabled() && MissedCallsController::instance().missedCalls() != 0; });
    // No phone state is defined for it: read and observed like the others, never shown.
    addEvent("ForwardedCall", nullptr);
    addEvent("Message", [](const SysLedEvent &e) { return e.isEnabled() && MWIController::instance().newMessages() > 0; });
    addEvent("DND", [](const SysLedEvent &e) { return e.isEnabled() && isDNDActive(); });
    addEvent("PowerOn", enabled);
    addDefaultEvent();
    // Attached last, because the calls above are what fill m_observedKeys.
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

std::string SysController::eventNode(const std::string &name)
{
    return std::string(kEventsNode) + "." + name;
}

SysLedEvent *SysController::addEvent(const std::string &name, std::function<bool(const SysLedEvent &)> condition)
{
    auto *event = new SysLedEvent(name);
    const std::string node = eventNode(name);
    setEventEnable(*event, node);
    setEventColorAndMode(*event, node);
    setEventPriority(*event, node);
    // The lambda keeps the raw event pointer, which is sound because events live as long as the
    // process. Without a condition m_condition stays empty and isActive() is false whatever the
    // configuration says.
    if (condition)
        event->setCondition([event, condition] { return condition(*event); });
    m_events.push_back(event);
    m_observedKeys.push_back(node);
    return event;
}

// The fallback that keeps currentEvent() from finding nothing. Its condition ignores the switch,
// and it has no configuration node, so nothing is read or observed for it. Standing last with
// priority 10, it loses to an active event of priority 10 or lower, but hides one of priority 11
// or one whose priority was never read.
void SysController::addDefaultEvent()
{
    auto *event = new SysLedEvent("Default");
    event->setColorAndMode(LED::None, LED::off);
    event->setPriority(10);
    event->setCondition([] { return true; });
    m_events.push_back(event);
}

void SysController::setEventEnable(SysLedEvent &event, const std::string &node)
{
    int enabled = 0;
    // A failed read leaves the switch as it was: off during construction, the last good value on a
    // later notification.
    if (RConfiguration::instance().getBool(node, "Enable", enabled))
        event.setEnabled(enabled);
    else
        ULOG_ERROR(kReadError, "setEventEnable");
}

void SysController::setEventColorAndMode(SysLedEvent &event, const std::string &node)
{
    const std::optional<std::string> indication = RConfiguration::optionalString(node, "Indication");
    // A missing or empty text keeps the earlier colour and mode, whereas a non-empty text outside
    // the table is stored as None and off.
    if (!indication || indication->empty()) {
        ULOG_ERROR(kReadError, "setEventColorAndMode");
        return;
    }
    event.setColorAndMode(colorFromIndication(*indication), modeFromIndication(*indication));
}

void SysController::setEventPriority(SysLedEvent &event, const std::string &node)
{
    int priority = 0;
    // If this fails during construction the event stays without a priority and ranks behind the
    // default one; a later failure keeps the number already read.
    if (RConfiguration::instance().getInt(node, "Priority", priority))
        event.setPriority(priority);
    else
        ULOG_ERROR(kReadError, "setEventPriority");
}

int SysController::colorFromIndication(const std::string &indication)
{
    for (const auto &row : kIndications)
        if (indication == row.text)
            return row.color;
    return LED::None;
}

int SysController::modeFromIndication(const std::string &indication)
{
    for (const auto &row : kIndications)
        if (indication == row.text)
            return row.mode;
    return LED::off;
}

// Both switches must be on in the same account: DND on in account 1 and Common on only in account
// 2 doesn't count. An unreadable value counts as off.
bool SysController::isDNDActive()
{
    return AccountManager::findAccount([](int account) {
               return RConfiguration::optionalBool(accountSetting(account, ".SupplementaryServices.DND"), "Enable")
                          .value_or(false) &&
                      RConfiguration::optionalBool(accountSetting(account, ".Common"), "Enable").value_or(false);
           }) != -1;
}

const SysLedEvent *SysController::findEvent(const std::string &name) const
{
    for (const SysLedEvent *event : m_events)
        if (event->name() == name)
            return event;
    return nullptr;
}

SysLedEvent *SysController::findEvent(const std::string &name)
{
    // The cast to const picks the other overload; without it this would call itself forever.
    // Dropping const again is fine because m_events holds pointers to non-const events.
    return const_cast<SysLedEvent *>(static_cast<const SysController *>(this)->findEvent(name));
}

const SysLedEvent *SysController::currentEvent() const
{
    const SysLedEvent *taken = nullptr;
    // One pass keeps the best so far. With Hold at 3, ActiveCall at 2 and Message at 2 all active,
    // Hold is taken first, ActiveCall replaces it, and Message only ties and is passed over.
    for (const SysLedEvent *event : m_events)
        if (event->isActive() && (!taken || event->outranks(*taken)))
            taken = event;
    return taken;
}

void SysController::update()
{
    const SysLedEvent *event = currentEvent();
    if (!event) {
        ULOG_ERROR("%s: can't determine current system LED event, falling to indefinite state", "update");
        LED::Controller::instance().setSystemLed(LED::None, LED::off);
        return;
    }
    ULOG_INFO("Current event displayed is: %s", event->name().c_str());
    LED::Controller::instance().setSystemLed(event->color(), event->mode());
}

void SysController::configNotify(const ObserverKeyList &keys)
{
    // All changed parameters are stored before the single update() below, so the LED isn't set
    // from a half-applied batch. That update also runs when no event node changed, since a DND key
    // alters only what a condition sees.
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        if (node.find(kEventsNode) != std::string::npos)
            updateEventParametersFromConfiguration(node, std::get<1>(key));
    }
    update();
}

void SysController::updateEventParametersFromConfiguration(const std::string &node, const std::string &param)
{
    // The event name is what follows the last dot: "config.UserInterface.SysLED.Events.Hold" gives
    // "Hold".
    const std::string name = node.substr(node.rfind('.') + 1);
    SysLedEvent *event = findEvent(name);
    if (!event) {
        ULOG_ERROR("%s: unknown event: %s", "updateEventParametersFromConfiguration", name.c_str());
        return;
    }
    ULOG_DEBUG("%s: Node: %s; Param: %s", "updateEventParametersFromConfiguration", node.c_str(), param.c_str());
    // Only the parameter named in the notification is read again; other names change nothing.
    if (param == "Enable")
        setEventEnable(*event, node);
    else if (param == "Priority")
        setEventPriority(*event, node);
    else if (param == "Indication")
        setEventColorAndMode(*event, node);
}
