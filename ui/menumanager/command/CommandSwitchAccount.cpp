// The switch-account command.
#include "menumanager/command/CommandSwitchAccount.h"

#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Switches the default account from a key that is active only while more than one account is
// enabled. The configured label is kept apart from the shown one, and updateState works out the
// shown label and icon from it, the account count and the language. The account manager's
// changedAccountsInfo signal is connected for the command's lifetime. Redrawing is a separate
// step, updateButtons, which callers run after the state is settled.
const char kLogSource[] = "menumanager/command/CommandSwitchAccount";
const int kSwitchImage = 4;
const int kNoImage = 16;
const int kGreen = 0;
}  // namespace

CommandSwitchAccount::CommandSwitchAccount(BaseFuncButton *button)
{
    type = CommandManager::SwitchAccount;
    attach(button);
    loadParams();
    connect(&AccountManager::instance(), &AccountManager::changedAccountsInfo, this,
            &CommandSwitchAccount::updateInterface);
    updateHash();
    execute(0);
}

CommandSwitchAccount::~CommandSwitchAccount()
{
    // Drops every connection from the account manager to this command. CommandManager destroys Qt
    // commands with deleteLater, so the signal can still arrive until this destructor runs.
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
}

void CommandSwitchAccount::execute(int action)
{
    if (action == 1)
        executePress();
    updateButtons();
}

void CommandSwitchAccount::update()
{
    updateState();
    updateButtons();
}

void CommandSwitchAccount::updateLanguage()
{
    loadParams();
    updateButtons();
}

void CommandSwitchAccount::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateState();
}

int CommandSwitchAccount::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, false);
}

void CommandSwitchAccount::updateHash()
{
    // Uses the configured label, not the shown one. With a single enabled account each shown label
    // is empty, and keys with different labels would wrongly share a command.
    hash = identity(type, {m_configuredLabel.toUtf8()});
}

void CommandSwitchAccount::loadParams()
{
    CommandParams params;
    // Without "Params" the previous label, icon and state stay untouched.
    if (!params.load(buttons, "Exception in SwitchAccount commander"))
        return;
    m_configuredLabel = params.label;
    updateState();
}

void CommandSwitchAccount::updateState()
{
    // One enabled account is not enough, as there is nothing to switch to; the label is then blank
    // and the icon is kNoImage.
    m_usable = AccountManager::instance().enabledAccountsCount() > 1;
    if (!m_usable) {
        m_label.clear();
        m_icon = kNoImage;
        return;
    }
    m_label = m_configuredLabel;
    // If the language has no "loc.account" text either, the label stays empty while the icon is
    // still shown.
    if (m_label.isEmpty())
        if (const std::string *text = Localization::instance().value("loc.account"))
            m_label = QString::fromStdString(*text);
    m_icon = kSwitchImage;
}

void CommandSwitchAccount::executePress()
{
    // On any screen but the root the press does nothing, though execute still redraws the keys.
    if (!ScreenStack::instance().isRootOnTop())
        return;
    ULOG_INFO("Execute SwitchAccount command");
    AccountManager::instance().switchDefaultAccount();
}

void CommandSwitchAccount::updateButtons()
{
    for (BaseFuncButton *button : buttons) {
        button->setText(m_label);
        button->imageNumber = m_icon;
        button->updateImage(kGreen);
        button->updateView();
    }
}
