// One-of-many settings screen.
#include "menumanager/screens/RadioButtonScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/WatchedSetting.h"

namespace {
// Builds one radio row per configured choice and ties the rows to a single configuration
// parameter. A user's choice goes from the row's signal to setConfigValue() and out as a
// configuration event. Changes come back through configNotify(), which only moves the check. Both
// directions use m_node and m_param, which the constructor sets before anything else.
const char kLogSource[] = "menumanager/screens/RadioButtonScreen";
}

RadioButtonScreen::RadioButtonScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : MenuState(config, window)
{
    if (config) {
        m_node = config->configNode();
        m_param = config->configParam();
    }
    // The watched key is node and parameter joined by a comma. It must be built after both are
    // read from the description, and the destructor detaches with this same list.
    m_keys.push_back(m_node + "," + m_param);
    MessageSender::instance().cmAttach(*this, m_keys);
    fillButtons();
}

RadioButtonScreen::~RadioButtonScreen()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

void RadioButtonScreen::fillButtons()
{
    auto *config = dynamic_cast<MenuConfig::RadioButtonScreenConfig *>(getConfig());
    if (config) {
        // Ordered by value text; each row goes to its place in the description.
        std::map<std::string, const MenuConfig::RadioItem *> byValue;
        // Two items with the same value text share one entry, and the later one wins. Text order
        // puts "10" before "2", but that only affects the order of creation, since the row comes
        // from position().
        for (const auto &entry : config->items())
            byValue[entry.second.value()] = &entry.second;
        for (const auto &entry : byValue) {
            const MenuConfig::RadioItem &item = *entry.second;
            auto *button = new CustomWidgets::ConfigRadioButton(item.label(), m_node, m_param, item.value(), m_fields);
            connect(button, &CustomWidgets::ConfigRadioButton::configValueUpdated, this,
                    &RadioButtonScreen::setConfigValue);
            m_fields->insertWidget(item.position(), button);
            m_buttons.insert(QString::fromStdString(item.value()), button);
        }
    } else {
        ULOG_ERROR("%s(): No radio-button configuration", "fillButtons");
    }
    m_fields->updateCount(m_buttons.size());
    selectValue(QString::fromStdString(RConfiguration::optionalString(m_node, m_param).value_or(std::string())));
}

void RadioButtonScreen::selectValue(const QString &value)
{
    // value() gives null for a key that is not in the map and, unlike the index operator, adds no
    // entry.
    if (CustomWidgets::ConfigRadioButton *button = m_buttons.value(value))
        button->setChecked(true);
}

void RadioButtonScreen::showStoredValue(const QString &absent)
{
    const std::optional<std::string> stored = RConfiguration::optionalString(m_node, m_param);
    const QString value = stored ? QString::fromStdString(*stored) : absent;
    // The rows are exclusive: checking one clears the rest, but nothing clears the last one.
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        // Example: "1" is stored and the user checked "2", but it was not saved. The loop unchecks
        // "2", then selectValue() checks "1". If the value has no row, all rows end up unchecked.
        if (it.key() != value && it.value()->isChecked())
            it.value()->uncheck();
    }
    selectValue(value);
}

void RadioButtonScreen::setConfigValue(std::string node, std::string param, std::string value)
{
    ConfigEvent::sendOne(node, param, value);
}

void RadioButtonScreen::configNotify(const ObserverKeyList &keys)
{
    // No value from watchedValue() means there is nothing to show, and the present check stays.
    if (const std::optional<std::string> value = watchedValue(keys, m_node, m_param, kLogSource))
        selectValue(QString::fromStdString(*value));
}
