// The default, system and current account.
#include "menumanager/AccountManager.h"

#include <list>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MessageSender.h"

namespace {
// Tracks three account numbers, with -1 for none: the default named in the configuration, the
// system account that stands in for it when it is disabled, and the current one, which can be
// changed for a while and recovered. The constructor derives them and then subscribes to the
// configuration. Later notices enter through configNotify, which re-reads the values and moves the
// system and current accounts. Changes of the current account go through setCurrentAccount, which
// tells the listeners.
const char kLogSource[] = "menumanager/AccountManager";
const char kCommonNode[] = "config.VoIP.Accounts.Common";
const char kDefaultAccount[] = "DefaultAccount";
const int kConfigEventType = 1000;
const int kConfigEventFlag = 2;
}  // namespace

AccountManager &AccountManager::instance()
{
    static AccountManager *manager = new AccountManager;
    return *manager;
}

AccountManager::AccountManager()
{
    initDefaultAccount();
    m_system = isAccountEnabled(m_default) ? m_default : firstEnabledAccount();
    ULOG_INFO("Init system account: %d", m_system);
    setCurrentAccount(m_system);
    ULOG_INFO("Init current account: %d", m_current);
    updateEnabledAccountsCount();
    // Records the starting Enable values, so that a first notice repeating one of them is
    // recognised as no change by processEnableChange.
    forEachAccount([this](int account) { m_enabledHandled[account - 1] = isAccountEnabled(account); });
    ULOG_DEBUG("Init dialplan");
    // Disabled accounts get a dialplan too, so enabling one later needs no further setup here.
    for (int account = 1; account <= kAccounts; ++account)
        m_dialplans[account - 1] = std::make_unique<Dialplan>(account);
    std::list<std::string> keys{std::string(kCommonNode) + "," + kDefaultAccount};
    for (int account = 1; account <= kAccounts; ++account) {
        keys.push_back(commonNode(account) + ",Enable");
        keys.push_back(commonNode(account) + ",Name");
    }
    // Subscribing comes last, once the state that configNotify works on is filled in.
    MessageSender::instance().cmAttach(*this, keys);
}

// The same string serves to read, to subscribe and to match the nodes of notices, so its form must
// agree in all three; account 2 gives "config.VoIP.Accounts.Account2.Common".
std::string AccountManager::commonNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

void AccountManager::initDefaultAccount()
{
    int account;
    if (RConfiguration::instance().getInt(kCommonNode, kDefaultAccount, account)) {
        m_default = account;
        ULOG_INFO("Init default account: %d", m_default);
    } else {
        m_default = -1;
        ULOG_ERROR("Fatal error. Bad default account");
    }
}

// A value that cannot be read counts as disabled.
bool AccountManager::isAccountEnabled(int account)
{
    int enabled = 0;
    return RConfiguration::instance().getBool(commonNode(account), "Enable", enabled) && enabled == 1;
}

bool AccountManager::isValidAccount(int account)
{
    return account >= 1 && account <= kAccounts && isAccountEnabled(account);
}

// Accepts -1 and does not check the account; callers taking a number from outside use
// changeCurrentAccount. The member is set before the signal, so a slot that asks for the current
// account sees the new one.
void AccountManager::setCurrentAccount(int account)
{
    if (account == m_current)
        return;
    m_current = account;
    emit changedCurrentAccount(account);
}

void AccountManager::updateEnabledAccountsCount()
{
    int count = 0;
    forEachAccount([&](int account) { count += isAccountEnabled(account) ? 1 : 0; });
    m_enabled = count;
}

int AccountManager::firstEnabledAccount()
{
    return findAccount(&AccountManager::isAccountEnabled);
}

// With system account 2 and only 1 and 2 enabled, the first loop finds nothing and the second
// returns 1. With system account -1 the first loop starts at 0, which the lower bound skips, and
// covers all accounts by itself.
int AccountManager::nextEnabledAccount() const
{
    // After the system account first, then from 1 up to it; never the system account.
    for (int account = m_system + 1; account <= kAccounts; ++account)
        if (account >= 1 && isAccountEnabled(account))
            return account;
    for (int account = 1; account < m_system; ++account)
        if (isAccountEnabled(account))
            return account;
    return -1;
}

// Leaves the system account alone, which is what lets recoverCurrentAccount undo the choice. A
// disabled or out-of-range number is ignored without a log line.
void AccountManager::changeCurrentAccount(int account)
{
    if (account == -1) {
        ULOG_ERROR("Account not changed");
        return;
    }
    if (account == m_current) {
        ULOG_DEBUG("Account %d is already set", account);
        return;
    }
    if (!isValidAccount(account))
        return;
    setCurrentAccount(account);
    ULOG_DEBUG("Current account is changed to %d", account);
}

void AccountManager::recoverCurrentAccount()
{
    setCurrentAccount(m_system);
    ULOG_INFO("Current account is recover to %d", m_system);
}

void AccountManager::switchDefaultAccount()
{
    const int next = nextEnabledAccount();
    if (next == -1) {
        ULOG_ERROR("Not switch default account. Current account: %d", m_current);
        return;
    }
    // Set before the event is sent: when the write comes back as a notice,
    // processDefaultAccountChange finds the same default and stops there.
    m_default = next;
    m_system = next;
    setCurrentAccount(next);
    ConfigEvent event(kConfigEventType, kConfigEventFlag);
    event.add(kCommonNode, kDefaultAccount, std::to_string(next));
    event.finish();
    EventSender::instance().sendEvent(&event);
    // setCurrentAccount is silent when next was already current, so this emit makes sure listeners
    // hear of the switch; otherwise they hear it twice.
    emit changedCurrentAccount(m_current);
    ULOG_INFO("Switch default account. Current account: %d", m_current);
}

// The keys say what to look at, not the new values, which the handlers read from the
// configuration. A Name key has no branch of its own and is served by the closing signal, sent
// once per notice.
void AccountManager::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (param == kDefaultAccount)
            processDefaultAccountChange();
        else if (param == "Enable")
            processEnableChange(node, param);
    }
    emit changedAccountsInfo();
}

// If the default goes from 1 to an enabled 3, system and current both become 3, dropping a
// temporary choice.
void AccountManager::processDefaultAccountChange()
{
    const int before = m_default;
    initDefaultAccount();
    // The daemon reports every parameter of a changed node, so the value may be the same
    // (our own write of a switch coming back, too): the user's current account stays.
    if (m_default == before && m_default != -1)
        return;
    if (isAccountEnabled(m_default)) {
        m_system = m_default;
        setCurrentAccount(m_system);
        return;
    }
    // A default that names a disabled account is replaced in the configuration.
    updateEnabledAccountsCount();
    switchDefaultAccount();
}

// Enabling the default account makes it the system account again; enabling another matters only
// while there is no system account. Disabling the system account hands its role to the lowest
// enabled number: if 2 is disabled while 1 and 3 are enabled, 1 takes over.
void AccountManager::processEnableChange(const std::string &node, const std::string &param)
{
    const std::optional<bool> enabled = RConfiguration::optionalBool(node, param);
    if (!enabled)
        return;
    // The daemon reports every parameter of a changed node: a rename brings Enable along
    // unchanged, and must not put the system account back in place of the user's choice.
    const int account = findAccount([&](int n) { return node == commonNode(n); });
    if (account != -1) {
        if (m_enabledHandled[account - 1] == *enabled)
            return;
        // Remembered before acting, so a repeat of the same value returns above.
        m_enabledHandled[account - 1] = *enabled;
    }
    if (*enabled) {
        if (node == commonNode(m_default)) {
            m_system = m_default;
            setCurrentAccount(m_system);
        } else if (m_system == -1) {
            m_system = firstEnabledAccount();
            setCurrentAccount(m_system);
        }
    } else if (node == commonNode(m_system)) {
        m_system = firstEnabledAccount();
        setCurrentAccount(m_system);
    }
    updateEnabledAccountsCount();
}

void AccountManager::forEachAccount(const std::function<void(int)> &action)
{
    for (int account = 1; account <= kAccounts; ++account)
        action(account);
}

// The lowest matching number wins; -1 when none matches, which callers store as "no account".
int AccountManager::findAccount(const std::function<bool(int)> &predicate)
{
    for (int account = 1; account <= kAccounts; ++account)
        if (predicate(account))
            return account;
    return -1;
}

// The manager keeps ownership of the returned object. Account n sits at index n - 1, and a number
// out of range gives null, whereas a disabled account still has its dialplan.
Dialplan *AccountManager::dialplan(int account) const
{
    return account >= 1 && account <= kAccounts ? m_dialplans[account - 1].get() : nullptr;
}

Dialplan *AccountManager::currentDialplan() const
{
    return m_current >= 1 ? dialplan(m_current) : nullptr;
}
