// Step counter screen.
#include "menumanager/screens/BaseCounterScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
const char kLogSource[] = "menumanager/screens/BaseCounterScreen";
}

// The two labels take the window's header and body as parents, or none when window is null. A
// config of another type turns into a null m_config through the dynamic_cast.
BaseCounterScreen::BaseCounterScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_counter(new Label(window ? window->getMainWidget() : nullptr)),
      m_config(dynamic_cast<MenuConfig::CounterScreenConfig *>(config))
{
    // Without a counter config the bounds and step stay 0 and the parameter names stay empty, so
    // saveValue refuses to store unless a derived class fills them in.
    if (m_config) {
        m_begin = m_config->begin();
        m_end = m_config->end();
        m_step = m_config->step();
        m_node = m_config->configNode();
        m_param = m_config->configParam();
    } else {
        ULOG_ERROR("Unknown config");
    }
    setTopWidget(m_head);
    setMainWidget(m_counter);
    m_counter->setObjectName("CounterWidget");
}

// The begin bound is tested first, so its label wins when both bounds are equal. A bound's label
// replaces the unit as well as the number.
QString BaseCounterScreen::valueText() const
{
    if (m_config && m_value == m_begin && m_config->beginLabel())
        return QString::fromStdString(*m_config->beginLabel());
    if (m_config && m_value == m_end && m_config->endLabel())
        return QString::fromStdString(*m_config->endLabel());
    return QString::number(m_value) + m_unit;
}

void BaseCounterScreen::showValue()
{
    m_counter->setText(valueText().toStdString());
}

void BaseCounterScreen::updateSoftkeys()
{
    if (m_value == m_begin) {
        setSoftkey(1, QString());
        setSoftkey(2, "buttonIncrease");
    } else if (m_value == m_end) {
        setSoftkey(1, "buttonDecrease");
        setSoftkey(2, QString());
    } else {
        setSoftkey(1, "buttonDecrease");
        setSoftkey(2, "buttonIncrease");
    }
}

void BaseCounterScreen::show(ScreenMsg *msg)
{
    // The read goes into a local, so a failed one cannot disturb m_value.
    int stored = 0;
    if (!m_node.empty() && RConfiguration::instance().getInt(m_node, m_param, stored))
        m_value = stored;
    // Text and soft keys are set before the areas become visible. BaseScreen::show deletes msg, so
    // it must not be used after that call.
    showValue();
    updateSoftkeys();
    BaseScreen::show(msg);
}

void BaseCounterScreen::actionIncrease()
{
    // A step past the bound is refused whole, not shortened: with end 10 and step 4, a value of 8
    // would become 12 and so stays 8.
    const int next = m_value + m_step;
    if (next <= m_end) {
        m_value = next;
        showValue();
    }
    updateSoftkeys();
}

void BaseCounterScreen::actionDecrease()
{
    const int next = m_value - m_step;
    if (next >= m_begin) {
        m_value = next;
        showValue();
    }
    updateSoftkeys();
}

void BaseCounterScreen::actionOk()
{
    saveValue(m_node, m_param, m_value);
}

bool BaseCounterScreen::saveValue(const std::string &node, const std::string &param, int value)
{
    // An event with an empty node would reach the configuration daemon as a write to nowhere.
    if (node.empty() || param.empty()) {
        ULOG_ERROR("%s(): No configuration parameter: %d not saved", "saveValue", value);
        return false;
    }
    ConfigEvent::sendOne(node, param, std::to_string(value));
    return true;
}

void BaseCounterScreen::actionBack()
{
    // An unsaved value remains in m_value until the next show reads the stored one over it.
    ScreenStack::instance().exitScreen(nullptr);
}

void BaseCounterScreen::updateLanguage()
{
    showValue();
    BaseScreen::updateLanguage();
}
