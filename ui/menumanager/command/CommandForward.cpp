// The call-forwarding command.
#include "menumanager/command/CommandForward.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MessageSender.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandForward";
const char kError[] = "Exception in forward commander";
// Icons neither green nor red keep their own colours.
const int kIconColour = 2;

// Each row ties a key type to its settings node and icon. Every node must contain "%1", because
// loadParams replaces it without checking that it was found.
const struct {
    int type;
    const char *node;
    int icon;
} kKinds[] = {
    {CommandManager::CFU, "config.VoIP.Accounts.Account%1.SupplementaryServices.CFU", 5},
    {CommandManager::CFB, "config.VoIP.Accounts.Account%1.SupplementaryServices.CFB", 6},
    {CommandManager::CFNR, "config.VoIP.Accounts.Account%1.SupplementaryServices.CFNR", 7},
};
}  // namespace

CommandForward::CommandForward(int kind, BaseFuncButton *button)
{
    // Set before the loop, which compares against type; inside the loop the name kind means the
    // table row and hides the parameter. The first row serves as the default, so the node format
    // is never left unset.
    type = kind;
    m_nodeFormat = kKinds[0].node;
    m_icon = kKinds[0].icon;
    for (const auto &kind : kKinds)
        if (kind.type == type) {
            m_nodeFormat = kind.node;
            m_icon = kind.icon;
        }
    attach(button);
    loadParams();
    // The state is read once the node is known from loadParams. The first loadParams does not
    // subscribe, as no keys are observed yet, so subscribe is called here.
    readState();
    subscribe();
    updateHash();
    execute(0);
}

CommandForward::~CommandForward()
{
    unsubscribe();
}

void CommandForward::execute(int action)
{
    if (action == 1)
        executePress();
    updateButtons();
}

void CommandForward::reloadParams()
{
    if (loadParams())
        readState();
    execute(0);
}

void CommandForward::update()
{
    loadParams();
    readState();
    updateButtons();
}

void CommandForward::updateLanguage()
{
    loadParams();
    updateButtons();
}

void CommandForward::addButton(BaseFuncButton *button)
{
    if (attach(button))
        m_params.settleLabel();
}

int CommandForward::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandForward::updateHash()
{
    QByteArray timeout;
    if (type == CommandManager::CFNR)
        timeout = QByteArray::number(m_timeout);
    // The timeout counts only for CFNR. Two CFU keys that differ in nothing but their timeout get
    // the same identity.
    hash = identity(type, {m_params.label.toUtf8(), m_params.number.toUtf8(), QByteArray::number(m_params.account), timeout});
}

void CommandForward::configNotify(const ObserverKeyList &)
{
    // The list of changed keys is not needed: all observed keys belong to this node, and readState
    // reads every one of them again.
    readState();
    updateButtons();
}

bool CommandForward::loadParams()
{
    // A failed load returns before the node is touched, so the command goes on watching the
    // account it had.
    if (!m_params.load(buttons, kError, CommandParams::ParseEmpty))
        return false;
    m_timeout = m_params.otherInt("Timeout", 0, kError);
    m_params.settleLabel();
    std::string node;
    if (m_params.account != -1) {
        node = m_nodeFormat;
        // The 2 is the length of "%1". For a CFB key on account 2 the node becomes
        // "config.VoIP.Accounts.Account2.SupplementaryServices.CFB".
        node.replace(node.find("%1"), 2, std::to_string(m_params.account));
    }
    if (node == m_node)
        return false;
    // The subscription follows the account, so that the LED never watches a stale node.
    const bool subscribed = !m_observedKeys.empty();
    // This empties m_observedKeys, which is why the subscribed flag is taken beforehand.
    unsubscribe();
    m_node = node;
    if (subscribed)
        subscribe();
    return true;
}

void CommandForward::subscribe()
{
    // Without an account there is no node to watch, and the observed list stays empty.
    if (m_node.empty())
        return;
    m_observedKeys = {m_node + ",Enable", m_node + ",Number"};
    if (type == CommandManager::CFNR)
        m_observedKeys.push_back(m_node + ",Timeout");
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

void CommandForward::unsubscribe()
{
    if (m_observedKeys.empty())
        return;
    MessageSender::instance().cmDetach(*this, m_observedKeys);
    // The empty list marks the command as not subscribed, so a further call does nothing and the
    // detach is not repeated.
    m_observedKeys.clear();
}

// Active means enabled with exactly this key's values. If the account forwards to 200 and the key
// holds 100, the LED is dark, and a press then turns forwarding on towards 100 instead of
// switching it off. A missing timeout reads as -1 and does not match the key's default of 0.
void CommandForward::readState()
{
    bool match = false;
    if (!m_node.empty() && RConfiguration::optionalBool(m_node, "Enable").value_or(false)) {
        const std::string number = RConfiguration::optionalString(m_node, "Number").value_or("");
        match = number == m_params.number.toStdString();
        if (type == CommandManager::CFNR)
            match = match && RConfiguration::optionalInt(m_node, "Timeout").value_or(-1) == m_timeout;
    }
    m_active = match;
    m_ledColour = match ? LED::Red : LED::None;
    m_ledMode = LED::freeze;
}

void CommandForward::send(const char *param, const std::string &value)
{
    ConfigEvent::sendOne(m_node, param, value);
}

void CommandForward::executePress()
{
    if (!m_params.usable())
        return;
    if (!settingsKeyActs()) {
        ULOG_INFO("Ignore Forward command");
        return;
    }
    ULOG_INFO("Execute Forward command");
    m_active = !m_active;
    // Switching off writes only "Enable"; the account's number and timeout stay as they are.
    send("Enable", m_active ? "true" : "false");
    if (m_active) {
        m_ledColour = LED::Red;
        send("Number", m_params.number.toStdString());
        if (type == CommandManager::CFNR)
            send("Timeout", std::to_string(m_timeout));
    } else {
        m_ledColour = LED::None;
    }
    // Replaces the flag and colour set above with what the configuration holds at this point.
    readState();
}

void CommandForward::updateButton(BaseFuncButton *button)
{
    button->setText(m_params.label);
    if (button->led)
        button->led->on(m_ledColour, m_ledMode);
    button->imageNumber = m_icon;
    button->updateImage(kIconColour);
    button->updateView();
}

void CommandForward::updateButtons()
{
    for (BaseFuncButton *button : buttons)
        updateButton(button);
}
