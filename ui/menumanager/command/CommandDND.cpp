// The do-not-disturb command.
#include "menumanager/command/CommandDND.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandDND";
const char kCustomDNDNode[] = "config.UserInterface.Display.CustomDND";
const int kDNDImage = 13;
const int kRed = 1;
}  // namespace

// Reading, writing and observing all build the path here, so they agree on it. Account 3 gives
// "config.VoIP.Accounts.Account3.SupplementaryServices.DND".
std::string CommandDND::dndNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".SupplementaryServices.DND";
}

// Both settings are read before the first drawing, which needs m_active. The observed list is
// filled completely before cmAttach, one key for the custom mode and one for each account, written
// as node, comma, parameter.
CommandDND::CommandDND(BaseFuncButton *button) : m_active(readState()), m_customMode(readCustomDND())
{
    type = CommandManager::DND;
    attach(button);
    loadParams();
    updateHash();
    updateButtons();
    connect(&AccountManager::instance(), &AccountManager::changedCurrentAccount, this, [this] { updateState(); });
    m_observedKeys.push_back(std::string(kCustomDNDNode) + ",Enable");
    AccountManager::forEachAccount([this](int account) { m_observedKeys.push_back(dndNode(account) + ",Enable"); });
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

// Both sources of callbacks are cut before the members go away. The detach passes the same list as
// the attach, so m_observedKeys must not change in between.
CommandDND::~CommandDND()
{
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
    MessageSender::instance().cmDetach(*this, m_observedKeys);
}

bool CommandDND::readState()
{
    const int account = AccountManager::instance().currentAccount();
    // No current account (-1) and a missing setting both count as off.
    return account != -1 && RConfiguration::optionalBool(dndNode(account), "Enable").value_or(false);
}

bool CommandDND::readCustomDND()
{
    return RConfiguration::optionalBool(kCustomDNDNode, "Enable").value_or(false);
}

void CommandDND::updateState()
{
    m_active = readState();
    updateButtons();
}

void CommandDND::execute(int action)
{
    if (action == 1)
        executePress();
}

void CommandDND::updateLanguage()
{
    loadParams();
    updateButtons();
}

// The new key is not drawn here; it gets its text, icon and LED at the next updateButtons.
void CommandDND::addButton(BaseFuncButton *button)
{
    attach(button);
}

int CommandDND::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandDND::updateHash()
{
    // The label alone tells DND commands apart. No account is included, because a press acts on
    // all of them.
    hash = identity(type, {m_label.toUtf8()});
}

// A label set on the key wins; an empty one is replaced by the localized text. As the parameters
// are read afresh each time, updateLanguage gets the fallback in the new language. If loading
// fails, the previous label stays.
void CommandDND::loadParams()
{
    CommandParams params;
    if (!params.load(buttons, "Exception in DND commander", CommandParams::ParseEmpty))
        return;
    m_label = params.label;
    if (m_label.isEmpty())
        m_label = QString::fromStdString(Localization::instance().text("loc.FuncButtonDND", "string"));
}

void CommandDND::executePress()
{
    if (!settingsKeyActs()) {
        ULOG_INFO("Ignore DND command");
        return;
    }
    ULOG_INFO("Execute DND command");
    if (m_customMode)
        openCustomScreen();
    else
        processDND();
    updateButtons();
}

void CommandDND::processDND()
{
    // The new value is the opposite of the current account's state and then goes to every account.
    // If account 1 is on, account 2 is off and account 2 is current, the press turns DND on for
    // all.
    m_active = !m_active;
    setAllAccounts(m_active);
}

void CommandDND::setAllAccounts(bool on)
{
    ConfigEvent event(1000, 0);
    AccountManager::forEachAccount([&](int account) { event.add(dndNode(account), "Enable", on ? "true" : "false"); });
    // The event is finished only after the changes of all accounts have been added, and is then
    // sent once.
    event.finish();
    EventSender::instance().sendEvent(&event);
}

void CommandDND::openCustomScreen()
{
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("CustomDND"), nullptr);
}

void CommandDND::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (node == kCustomDNDNode && param == "Enable") {
            // An unreadable setting keeps the previous mode. No redraw is needed, since the mode
            // only decides what the next press does.
            if (std::optional<bool> custom = RConfiguration::optionalBool(kCustomDNDNode, "Enable"))
                m_customMode = *custom;
            continue;
        }
        const int account = AccountManager::findAccount(
            [&](int n) { return param == "Enable" && node == dndNode(n); });
        // A change on another account is skipped because the LED shows only the current one. With
        // account 2 current, a notice for account 5 does nothing here; its state is read when that
        // account becomes current.
        if (account != -1 && account == AccountManager::instance().currentAccount())
            updateState();
    }
}

void CommandDND::updateButtons()
{
    for (BaseFuncButton *button : buttons) {
        button->setText(m_label);
        if (button->led) {
            if (m_active)
                button->led->onRed(LED::freeze);
            else
                button->led->off();
        }
        // Icon and colour are the same with DND on or off, so only the LED tells the state.
        button->imageNumber = kDNDImage;
        button->updateImage(kRed);
        button->updateView();
    }
}
