// Conference base: modes per account and the configuration they follow.
#include "calls/Conference.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <strings.h>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"

namespace {
// Keeps one conference mode per account in an array, filled on construction and refreshed when a
// watched configuration node changes. Queries for the mode read the array, not the configuration.
const char kLogSource[] = "calls/Conference";

std::string commonNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}
}  // namespace

std::string Conference::conferenceNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".SIP.Conference";
}

// Yields two entries per account: one parameter, written after a comma, and one whole node.
std::list<std::string> Conference::keys()
{
    std::list<std::string> out;
    for (int account = 1; account <= kAccounts; ++account) {
        out.push_back(commonNode(account) + ",Enable");
        out.push_back(conferenceNode(account));
    }
    return out;
}

Conference::Conference()
{
    m_modes.fill(OtherMode);
    MessageSender::instance().cmAttach(*this, keys());
    // The qualified name picks this class's own version; a derived part does not exist yet during
    // this constructor.
    for (int account = 1; account <= kAccounts; ++account)
        Conference::updateMode(account);
}

Conference::~Conference()
{
    // Uses the same key list as the attach, so each registration is undone.
    MessageSender::instance().cmDetach(*this, keys());
}

void Conference::updateMode(int account)
{
    // Accounts count from 1 and slots from 0; numbers out of range are ignored.
    if (account >= 1 && account <= kAccounts)
        m_modes[account - 1] = readMode(account);
}

bool Conference::isEnabled(int account)
{
    return AccountManager::isAccountEnabled(account);
}

ConferenceMode Conference::mode(int account) const
{
    return account >= 1 && account <= kAccounts ? m_modes[account - 1] : OtherMode;
}

ConferenceMode Conference::readMode(int account)
{
    std::string text;
    try {
        text = RConfiguration::instance().getString(conferenceNode(account), "Mode");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
    // After a failed read the text is still empty, which gives OtherMode.
    return modeFromString(text);
}

ConferenceMode Conference::modeFromString(const std::string &text)
{
    // Ignores case but compares the whole text: "remote" matches, "Remote1" does not.
    if (strcasecmp(text.c_str(), "Remote") == 0)
        return Remote;
    if (strcasecmp(text.c_str(), "Local") == 0)
        return Local;
    return OtherMode;
}

void Conference::configNotify(const ObserverKeyList &keys)
{
    static const QRegularExpression nonDigits("[^0-9]+");
    for (const auto &[node, param] : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        // Splitting on non-digits leaves the digit runs: a node with "Account12" gives "12". Only
        // the first run is used.
        const QStringList parts = QString::fromStdString(node).split(nonDigits, Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        bool ok = false;
        const int account = parts.first().toInt(&ok);
        // The parameter is not examined, so a change of Enable also re-reads the mode.
        if (ok && account >= 1 && account <= kAccounts)
            updateMode(account);
    }
}
