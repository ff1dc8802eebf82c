// The directed pickup command.
#include "menumanager/command/CommandPickup.h"

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/command/CallPlacing.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"

namespace {
// Takes a ringing call by dialling for the key's account, and shows on the LED whether the call
// from the last press is still there. execute is the common entry: action 0 checks that call,
// action 1 goes to the virtual executePress, and the keys are redrawn afterwards. A successful
// dial stores the call id, which a later refresh clears. The group variant replaces the press, the
// label and the shown number and keeps the rest.
const char kLogSource[] = "menumanager/command/CommandPickup";
const char kError[] = "Exception in call commander";
const int kPickupImage = 14;
}  // namespace

CommandPickup::CommandPickup(BaseFuncButton *button) : CommandPickup(CommandManager::Pickup, kPickupImage, button)
{
    loadParams();
    updateHash();
    execute(0);
}

// Only attaches the key and leaves loading to the derived constructor. While this one runs,
// virtual calls such as updateLabel still resolve to CommandPickup, so a subclass's label rule
// would be missed.
CommandPickup::CommandPickup(int commandType, int icon, BaseFuncButton *button) : m_icon(icon)
{
    type = commandType;
    m_executeLine = commandType == CommandManager::Pickup ? "Execute pickup command (account=%d, command=%s)"
                                                          : "Execute pickup group command (account=%d, command=%s)";
    attach(button);
}

void CommandPickup::execute(int action)
{
    // Without an account even the redraw is skipped, so the keys keep what they showed before.
    if (m_params.account == -1)
        return;
    ULOG_INFO(m_executeLine, m_params.account, actionName(action));
    if (action == 0)
        checkPickupCall();
    else if (action == 1)
        executePress();
    // Runs after the press as well, so the LED lights at once when dial has stored a call id.
    updateButtons();
}

void CommandPickup::reloadParams()
{
    loadParams();
    execute(0);
}

void CommandPickup::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateButton(button);
}

int CommandPickup::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandPickup::updateHash()
{
    // The label is part of the identity because one command draws the same label on all its keys;
    // two keys with equal numbers but different labels need separate commands.
    hash = identity(type, {m_params.label.toUtf8(), m_params.number.toUtf8(), QByteArray::number(m_params.account)});
}

void CommandPickup::loadParams()
{
    m_params.load(buttons, kError);
    // Runs even when nothing was loaded, and is virtual, so a group key settles its label by its
    // own rule.
    updateLabel();
}

void CommandPickup::updateLabel()
{
    m_params.settleLabel();
}

void CommandPickup::updateButton(BaseFuncButton *button)
{
    button->setText(m_params.label);
    button->setAccount(m_params.account);
    button->setNumber(shownNumber());
    button->imageNumber = m_icon;
    button->updateImage(m_iconColour);
    // A key may have no LED. A call id of 0 means that no call is being followed.
    if (button->led) {
        if (m_pickupCallId == 0)
            button->led->off();
        else
            button->led->on(LED::Green, LED::freeze);
    }
    button->updateView();
}

void CommandPickup::updateButtons()
{
    for (BaseFuncButton *button : buttons)
        updateButton(button);
}

void CommandPickup::checkPickupCall()
{
    // Done only for action 0, so the LED goes out at the first refresh after the call has ended,
    // not at the moment it ends.
    if (m_pickupCallId != 0 && CallsManager::getInstance().getCallStatus(m_pickupCallId) == 0)
        m_pickupCallId = 0;
}

void CommandPickup::dial(const QString &text, bool pickup)
{
    const int id = CallPlacing::place(text, m_params.account, pickup, kLogSource, "executePress");
    // A call that could not be placed leaves the earlier id, so the LED goes on following the
    // previous call. A new call replaces it.
    if (id != -1)
        m_pickupCallId = id;
}

void CommandPickup::executePress()
{
    if (!m_params.usable())
        return;
    const std::string node =
        "config.VoIP.Accounts.Account" + std::to_string(m_params.account) + ".SupplementaryServices.Pickup";
    RConfiguration &config = RConfiguration::instance();
    // Both flags start at 0, so a setting that getBool does not fill in counts as off.
    int enable = 0;
    int withHash = 0;
    std::string code;
    std::string mode;
    config.getBool(node, "Enable", enable);
    config.getBool(node, "CodeWithHash", withHash);
    try {
        // Code and Mode share one try block, so a missing Code ends the press even in "Replaces"
        // mode, where it is not dialled.
        code = config.getString(node, "Code");
        mode = config.getString(node, "Mode");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s(): %s", "executePress", e.message().c_str());
        return;
    }
    if (!enable) {
        ULOG_DEBUG("%s(): Pickup is disabled, ignore", "executePress");
        return;
    }
    if (!CallPlacing::topTakesCall(false))
        return;
    if (CallPlacing::refuseDisabledAccount(m_params.account))
        return;
    if (CallsManager::getInstance().getOutgoingCallsCount(-1) >= 1) {
        ULOG_DEBUG("%s(): Pickup is not possible during an outgoing call", "executePress");
        return;
    }
    QString text;
    if (mode == "Replaces") {
        text = m_params.number;
    } else if (mode == "FeatureCode") {
        // With the code "*8", the number "123" and CodeWithHash set, "*8123#" is dialled; without
        // the flag, "*8123".
        text = QString::fromStdString(code) + m_params.number + (withHash ? "#" : "");
    } else {
        ULOG_ERROR("%s(): Pickup is not possible, mode '%s' is unknown", "executePress", mode.c_str());
        return;
    }
    dial(text, true);
}
