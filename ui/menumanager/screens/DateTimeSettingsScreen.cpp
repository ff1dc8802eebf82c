// Date and time menu.
#include "menumanager/screens/DateTimeSettingsScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/Fields.h"

namespace {
// Keeps two menu rows in step with the configured time mode. The constructor applies the mode once
// and then subscribes to its key; each later notice of that key reads the mode again and switches
// the rows, until the destructor unsubscribes.
const char kLogSource[] = "menumanager/screens/DateTimeSettingsScreen";
const char kNode[] = "config.System.Time.Common";
const char kParam[] = "Mode";
}  // namespace

// The subscription key joins node and parameter with a comma: "config.System.Time.Common,Mode".
DateTimeSettingsScreen::DateTimeSettingsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window), m_keys{std::string(kNode) + "," + kParam}
{
    hide();
    m_fields->updateCount(m_fields->count());
    updateFields();
    MessageSender::instance().cmAttach(*this, m_keys);
}

DateTimeSettingsScreen::~DateTimeSettingsScreen()
{
    // Detaches with the same list that was attached, so no notice reaches a destroyed screen.
    MessageSender::instance().cmDetach(*this, m_keys);
}

void DateTimeSettingsScreen::updateFields()
{
    std::string mode;
    try {
        mode = RConfiguration::instance().getString(kNode, kParam);
    } catch (const RConfiguration::Exeception &e) {
        // An unreadable mode is logged and both rows keep their state.
        ULOG_ERROR("%s", e.message().c_str());
        return;
    }
    if (mode == "Manual") {
        m_fields->setFieldEnabled("DateTime.ManualSetting", true);
        m_fields->setFieldEnabled("DateTime.NTP", false);
    } else if (mode == "NTP") {
        m_fields->setFieldEnabled("DateTime.ManualSetting", false);
        m_fields->setFieldEnabled("DateTime.NTP", true);
    }
}

void DateTimeSettingsScreen::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        // The notice serves only as a trigger; the value itself is read anew.
        if (node == kNode && param == kParam)
            updateFields();
    }
}
