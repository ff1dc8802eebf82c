// The group pickup command.
#include "menumanager/command/CommandGroupPickup.h"

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/command/CallPlacing.h"
#include "menumanager/command/CommandManager.h"

namespace {
// Dials a group pickup for the key's account, on top of the refresh, LED and dialling of
// CommandPickup. The number from the Params wins over the account's configured code. A change of
// that code arrives through configNotify, which reads it again and redraws the keys.
const char kLogSource[] = "menumanager/command/CommandGroupPickup";
const int kGroupPickupImage = 15;
}  // namespace

CommandGroupPickup::CommandGroupPickup(BaseFuncButton *button)
    : CommandPickup(CommandManager::GroupPickup, kGroupPickupImage, button)
{
    loadParams();
    const std::string node =
        "config.VoIP.Accounts.Account" + std::to_string(m_params.account) + ".SupplementaryServices.GroupPickup";
    // The list is kept as a member because the destructor must detach with the same keys that were
    // attached here.
    m_observedKeys.push_back(node + ",Code");
    MessageSender::instance().cmAttach(*this, m_observedKeys);
    updateGroupCode(node);
    // The label was first settled in loadParams, when the code was still unknown. With "Account=2"
    // and the code "*8" this second pass makes "*8" the label, and the hash taken next includes
    // it.
    updateLabel();
    updateHash();
    execute(0);
}

CommandGroupPickup::~CommandGroupPickup()
{
    MessageSender::instance().cmDetach(*this, m_observedKeys);
}

void CommandGroupPickup::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (param != "Code")
            continue;
        updateGroupCode(node);
        updateLabel();
        updateButtons();
    }
}

void CommandGroupPickup::updateGroupCode(const std::string &node)
{
    try {
        // If the read throws, the assignment does not happen and the previous code stays in use.
        m_code = QString::fromStdString(RConfiguration::instance().getString(node, "Code"));
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s(): %s", "updateGroupCode", e.message().c_str());
    }
}

void CommandGroupPickup::updateLabel()
{
    if (m_params.usable())
        CommandPickup::updateLabel();
    else if (m_params.label.isEmpty())
        m_params.label = m_code;
}

void CommandGroupPickup::executePress()
{
    if ((m_params.number.isEmpty() && m_code.isEmpty()) || m_params.account == -1)
        return;
    if (!CallPlacing::topTakesCall(false))
        return;
    if (CallPlacing::refuseDisabledAccount(m_params.account))
        return;
    // One outgoing call is enough to drop the press. The check comes before dial, so the call id
    // the LED follows stays as it was.
    if (CallsManager::getInstance().getOutgoingCallsCount(-1) >= 1) {
        ULOG_DEBUG("%s(): Pickup group is not possible during an outgoing call", "executePress");
        return;
    }
    dial(m_params.number.isEmpty() ? m_code : m_params.number, false);
}
