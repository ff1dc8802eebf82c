// A notification switch.
#include "menumanager/NotificationSwitch.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"

namespace {
// Holds one on/off setting of the notifications node for an owner that subscribes with
// observedKey(), loads the value with read() and passes each configuration notice to changedBy(),
// which tells whether the value flipped.
const char kNotificationsNode[] = "config.UserInterface.Notifications";
}  // namespace

// The log source is kept as a pointer, so the string must outlive the switch.
NotificationSwitch::NotificationSwitch(const char *param, const char *logSource)
    : m_param(param), m_logSource(logSource)
{
}

std::string NotificationSwitch::observedKey() const
{
    return std::string(kNotificationsNode) + "," + m_param;
}

void NotificationSwitch::read()
{
    // The log macros take their source from the name kLogSource, so this local makes the lines
    // appear under the owner's name.
    const char *kLogSource = m_logSource;
    int enabled = 0;
    // A failed read keeps the previous value.
    if (RConfiguration::instance().getBool(kNotificationsNode, m_param, enabled))
        m_enabled = enabled;
    else
        ULOG_ERROR("%s: Can't get value from configuration", "initUserNotifications");
}

bool NotificationSwitch::changedBy(const ObserverKeyList &keys)
{
    const char *kLogSource = m_logSource;
    bool changed = false;
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        std::string value;
        try {
            // The value is only logged, but a key that can't be read is skipped altogether.
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s", e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s", node.c_str());
        ULOG_DEBUG("Param: %s; Value: %s", param.c_str(), value.c_str());
        if (node != kNotificationsNode || param != m_param)
            continue;
        int enabled = 0;
        if (!RConfiguration::instance().getBool(kNotificationsNode, m_param, enabled)) {
            ULOG_ERROR("%s: Can't get value from configuration", "configNotify");
            continue;
        }
        // The daemon reports every parameter of a changed node: a repeat is no change.
        if (bool(enabled) == m_enabled)
            continue;
        // Stored at once, so a duplicate key later in the list counts as a repeat.
        m_enabled = enabled;
        changed = true;
    }
    return changed;
}
