// The line-key command.
#include "menumanager/command/CommandAccount.h"

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"
#include "menumanager/screens/BaseScreen.h"

namespace {
// Keeps the label and LED of the keys for one account up to date and passes their presses to the
// top screen. A refresh runs through updateState(), which leaves its result in m_ledColour and
// m_ledMode, and then paints the attached buttons from these two. A configuration change arrives
// in configNotify(), which loads the parameters again, moves the subscription if the account
// differs and refreshes.
const char kLogSource[] = "menumanager/command/CommandAccount";
const int kAccountImage = 1;
const int kGreen = 0;

// Account 2 with the tail ".Common" gives "config.VoIP.Accounts.Account2.Common".
std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}
}  // namespace

CommandAccount::CommandAccount(BaseFuncButton *button)
{
    type = CommandManager::Account;
    // The button is attached first because loadParams() reads the parameters through the attached
    // buttons. subscribe() and updateHash() in turn need the account and label loaded there.
    attach(button);
    loadParams();
    connect(&AccountManager::instance(), &AccountManager::changedCurrentAccount, this,
            [this] { currentAccountChanged(); });
    subscribe();
    updateHash();
    execute(0);
}

CommandAccount::~CommandAccount()
{
    // Cut here, while the members that the slot reads still exist; QObject's own destructor would
    // do it only after they are gone.
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
    unsubscribe();
}

// Action 0 refreshes the state and 1 is a press; another value only repaints the buttons from the
// colour and mode already held.
void CommandAccount::execute(int action)
{
    if (m_params.account == -1)
        return;
    ULOG_INFO("Execute Account command (account=%d, command=%s)", m_params.account, actionName(action));
    if (action == 0)
        updateState();
    else if (action == 1)
        executePress();
    updateButtons();
}

void CommandAccount::reloadParams()
{
    loadParams();
    // The subscription follows the account, so that the key never watches a stale one.
    if (m_subscribed != m_params.account) {
        // If the new parameters name no account, subscribe() returns at once and m_subscribed
        // keeps the -1 set by unsubscribe().
        unsubscribe();
        subscribe();
    }
    execute(0);
}

void CommandAccount::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateLabel();
}

int CommandAccount::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandAccount::updateHash()
{
    hash = identity(type, {m_params.label.toUtf8(), QByteArray::number(m_params.account)});
}

void CommandAccount::configNotify(const ObserverKeyList &)
{
    reloadParams();
}

void CommandAccount::subscribe()
{
    if (m_params.account == -1)
        return;
    const std::string common = accountNode(m_params.account, ".Common");
    // These are the values that updateState() and updateLabel() read. The list is kept in a member
    // because unsubscribe() has to detach the same keys.
    m_observedKeys = {accountNode(m_params.account, ".SupplementaryServices.DND") + ",Enable", common + ",Enable",
                      common + ",Number", common + ",Name"};
    MessageSender::instance().cmAttach(*this, m_observedKeys);
    m_subscribed = m_params.account;
}

void CommandAccount::unsubscribe()
{
    if (!m_observedKeys.empty())
        MessageSender::instance().cmDetach(*this, m_observedKeys);
    m_observedKeys.clear();
    m_subscribed = -1;
}

void CommandAccount::loadParams()
{
    if (!m_params.load(buttons, "Exception in Account commander"))
        return;
    for (int i = 0; i < buttons.size(); ++i)
        updateLabel();
    updateButtons();
}

void CommandAccount::updateLabel()
{
    if (m_params.account == -1)
        return;
    const std::string node = accountNode(m_params.account, ".Common");
    int enabled = 0;
    // The account's own text is used only for an enabled account and an empty label; a label
    // already present stays. With an empty Name and the Number 1001 the key reads 1001.
    if (!RConfiguration::instance().getBool(node, "Enable", enabled) || !enabled || !m_params.label.isEmpty())
        return;
    try {
        std::string text = RConfiguration::instance().getString(node, "Name");
        if (text.empty())
            text = RConfiguration::instance().getString(node, "Number");
        m_params.label = QString::fromStdString(text);
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
}

// The first case that matches wins, so an account with DND on shows steady red even while a call
// rings. The account must not be -1: execute() and currentAccountChanged() check that before they
// get here.
void CommandAccount::updateState()
{
    const int account = m_params.account;
    RConfiguration &config = RConfiguration::instance();
    int dnd = 0;
    int enabled = 0;
    // DND counts only when both values can be read and the account is enabled; otherwise the calls
    // and the registration decide.
    if (config.getBool(accountNode(account, ".SupplementaryServices.DND"), "Enable", dnd) &&
        config.getBool(accountNode(account, ".Common"), "Enable", enabled) && dnd && enabled) {
        m_ledColour = LED::Red;
        m_ledMode = LED::freeze;
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    if (calls.getIncomingRingingCount(account) > 0 || calls.getHoldedCallsCount(account) > 0) {
        m_ledColour = LED::Green;
        m_ledMode = LED::averageBlink;
        return;
    }
    // Dialling lights the key of the current account only, which is why a change of the current
    // account has to repaint the keys.
    if (calls.getOutgoingCallsCount(account) != 0 || calls.getTalkingCallId(account) >= 0 ||
        (ScreenStack::instance().isDialNumberOnTop() && AccountManager::instance().isCurrentAccount(account))) {
        m_ledColour = LED::Green;
        m_ledMode = LED::freeze;
        return;
    }
    // Registration matters only when no call or dial screen has claimed the LED. "in progress"
    // looks the same as a ringing or held call.
    const QString registration =
        Monitoring::instance().getValue("Accounts", "registration", "account_id = " + QString::number(account));
    if (registration == "in progress") {
        m_ledColour = LED::Green;
        m_ledMode = LED::averageBlink;
        return;
    }
    if (registration == "failed") {
        m_ledColour = LED::Red;
        m_ledMode = LED::freeze;
        return;
    }
    // "off" and "done" are the expected dark cases. Other text, an empty one included, is logged
    // and goes dark too.
    if (registration != "off" && registration != "done")
        ULOG_ERROR("Error: unknown registration status");
    // Dark whatever the colour.
    m_ledMode = LED::off;
}

void CommandAccount::executePress()
{
    if (BaseScreen *top = ScreenStack::instance().top())
        top->actionAccount(m_params.account);
    // Read after the screen has acted, since its action may have changed the calls or the top
    // screen. Without a top screen the press does nothing else.
    updateState();
}

void CommandAccount::currentAccountChanged()
{
    if (m_params.account == -1)
        return;
    updateState();
    // A new current account changes neither label nor picture, so only the LED and the view are
    // renewed.
    for (BaseFuncButton *button : buttons) {
        if (button->led)
            button->led->on(m_ledColour, m_ledMode);
        button->updateView();
    }
}

void CommandAccount::updateButton(BaseFuncButton *button)
{
    button->setText(m_params.label);
    // The led pointer may be null; such a button still gets its label and picture.
    if (button->led)
        button->led->on(m_ledColour, m_ledMode);
    button->imageNumber = kAccountImage;
    button->updateImage(kGreen);
    button->updateView();
}

void CommandAccount::updateButtons()
{
    for (BaseFuncButton *button : buttons)
        updateButton(button);
}
