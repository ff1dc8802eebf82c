// The call command.
#include "menumanager/command/CommandCall.h"

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CallPlacing.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandCall";
const char kError[] = "Exception in call commander";
const char kDialTypeNode[] = "config.UserInterface.Buttons.Common";
const char kDialType[] = "DSSButtonDialType";
const int kCallImage = 2;
// Shown on a Call key whose parameters are not usable.
const int kNoImage = 16;
// The call status tested before holdCall, so that a call already held is not held again.
const int kHeld = 5;
}  // namespace

// Whether the command serves a BLF key is read once from the first key and kept for its lifetime.
// It must be known before updateHash, which includes it, and the key must be attached before
// loadParams, which reads from the attached keys. The closing execute(0) only draws.
CommandCall::CommandCall(BaseFuncButton *button) : m_isBLFKey(button->function() == CommandManager::BLF)
{
    type = CommandManager::Call;
    attach(button);
    loadParams();
    updateHash();
    execute(0);
}

void CommandCall::execute(int action)
{
    // Action 1 is the press; other values only redraw. The redraw also follows a press that was
    // refused part of the way.
    if (action == 1)
        executePress();
    updateButtons();
}

void CommandCall::reloadParams()
{
    loadParams();
    execute(0);
}

void CommandCall::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateLabel(button);
}

int CommandCall::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, false);
}

void CommandCall::updateHash()
{
    // The last byte is 1 for a BLF key and 0 otherwise, so two keys with the same label, number
    // and account still get different identities when their kinds differ.
    hash = identity(type, {m_params.label.toUtf8(), m_params.number.toUtf8(), QByteArray::number(m_params.account),
                           QByteArray(1, m_isBLFKey ? 1 : 0)});
}

void CommandCall::loadParams()
{
    m_params.load(buttons, kError);
    for (BaseFuncButton *button : buttons)
        updateLabel(button);
}

// The label and icon belong to the command and not to the single key, so the result holds for all
// attached keys. For a BLF key m_icon is left alone, and updateButton does not use it there.
void CommandCall::updateLabel(BaseFuncButton *button)
{
    const bool usable = m_params.usable();
    m_params.settleLabel();
    // A BLF key's image is its BLF command's.
    if (button->function() != CommandManager::BLF)
        m_icon = usable ? kCallImage : kNoImage;
}

void CommandCall::updateButton(BaseFuncButton *button)
{
    button->setText(m_params.label);
    button->setAccount(m_params.account);
    button->setNumber(m_params.number);
    // Drawing an image here on a BLF key would overwrite the line state that CommandBLF shows on
    // it.
    if (button->function() != CommandManager::BLF) {
        button->imageNumber = m_icon;
        button->updateImage(m_iconColour);
    }
    button->updateView();
}

void CommandCall::updateButtons()
{
    for (BaseFuncButton *button : buttons)
        updateButton(button);
}

// The checks run in order and the first that applies ends the press: unusable parameters, a top
// screen that takes no call, a disabled account, the forward screen, an outgoing call, a transfer.
// Only a press that passes them all dials.
void CommandCall::executePress()
{
    if (!m_params.usable())
        return;
    if (!CallPlacing::topTakesCall(true))
        return;
    ULOG_INFO("Execute Call command");
    if (CallPlacing::refuseDisabledAccount(m_params.account))
        return;
    // Tested before the outgoing call count, so a call being placed elsewhere does not stop the
    // forwarding.
    if (ScreenStack::instance().isTop("Forward")) {
        forwardRingingCall();
        return;
    }
    if (CallsManager::getInstance().getOutgoingCallsCount(-1) >= 1)
        return;
    if (processTransferMode())
        return;
    // The pickup lookup runs only here, so a press that forwards or transfers does not read the
    // monitoring data.
    CallPlacing::place(m_params.number, m_params.account, hasPickupDialog(), kLogSource, "executePress");
}

void CommandCall::forwardRingingCall()
{
    CallsManager &calls = CallsManager::getInstance();
    const int current = AccountManager::instance().currentAccount();
    // The current account comes first. If account 2 is current and has no ringing call, a single
    // call ringing on account 5 is taken instead. With two ringing elsewhere the choice would be
    // ambiguous, so the id stays -1 and nothing is forwarded.
    int id = current >= 1 ? calls.getRingingCallId(current) : -1;
    // The ringing call may be on another account; only a single one is taken then.
    if (id == -1 && calls.getIncomingRingingCount(-1) == 1)
        id = calls.getRingingCallId(-1);
    // The forward screen stays open on this path, since only a forward that was sent closes it.
    if (id == -1) {
        ULOG_ERROR("%s(): no ringing call to forward to %s", "executePress", m_params.number.toUtf8().constData());
        return;
    }
    MessageSender::instance().forward(id, m_params.number.toUtf8().toStdString());
    ScreenStack::instance().exitScreen(nullptr);
}

// A false result lets executePress go on to dial the number as a new call; true ends the press
// there, even when the transfer itself was aborted and only logged.
bool CommandCall::processTransferMode()
{
    ScreenStack &stack = ScreenStack::instance();
    CallScreen *screen = CallsManager::getInstance().getCallScreen();
    // Without a call screen the id is -1, and the test below then leaves the transfer path.
    const int current = screen ? screen->getCurrentCallId() : -1;
    const bool transferScreen = stack.isTop("Transfer");
    if (!m_isBLFKey || !(stack.isAnsweredCallOnTop() || transferScreen))
        return false;
    if (!screen || screen->isCallEnded(current)) {
        ULOG_DEBUG("%s(): Ignore (callId: %d, process end call)", "processTransferMode", current);
        return false;
    }
    const std::optional<std::string> dialType = RConfiguration::optionalString(kDialTypeNode, kDialType);
    // A missing setting uses up the press: it returns true, so that no call is dialled by default.
    if (!dialType) {
        ULOG_ERROR("Param '%s' not found. Abort press button", kDialType);
        return true;
    }
    // On the transfer screen the attended way is taken whatever the setting says, so
    // "BlindTransfer" counts only when an answered call is on top.
    if (*dialType == "AttendedTransfer" || transferScreen) {
        ULOG_DEBUG("Button type is BLF. %s is %s", kDialType, *dialType == "AttendedTransfer" ? "AttendedTransfer" : "NewCall");
        processTransferModeAttended();
        return true;
    }
    if (*dialType == "BlindTransfer") {
        ULOG_DEBUG("Button type is BLF. %s is %s", kDialType, "BlindTransfer");
        processTransferModeBlind();
        return true;
    }
    // Another value, such as "NewCall", on an answered call leads to an ordinary new call.
    return false;
}

// Finds the call to be transferred and writes it to from, which is set on failure too and may then
// be -1. The call must be on the key's own account: a call on account 2 is refused for a key of
// account 3.
bool CommandCall::transferSource(const char *step, int &from)
{
    CallScreen *screen = CallsManager::getInstance().getCallScreen();
    from = screen ? screen->getCurrentCallId() : -1;
    if (from == -1) {
        ULOG_ERROR("%s(): Aborted. Invalid call id (fromCallId=%d)", step, from);
        return false;
    }
    const int a1 = CallsManager::getInstance().accountOfCall(from);
    if (a1 == -1 || a1 != m_params.account) {
        ULOG_ERROR("%s(): Aborted. Accounts are differnt (a1=%d, a2=%d)", step, a1, m_params.account);
        return false;
    }
    return true;
}

void CommandCall::processTransferModeAttended()
{
    CallsManager &calls = CallsManager::getInstance();
    int from;
    if (!transferSource("processTransferModeAttended", from))
        return;
    const int existing = calls.getCallIdByNumber(m_params.number);
    // A call to the number already exists, so no second one is added. The transfer is carried out
    // only if the source call is marked as in transfer.
    if (existing != -1) {
        if (calls.isCallInTransfer(from))
            calls.executeTransfer();
        else
            ULOG_INFO("Ignore transfer, already in progess: call %d, from call %d, to call %d", from,
                      calls.getTransferCallId(), calls.getTransferTargetCallId());
        return;
    }
    const int to = calls.addOutgoingCall(m_params.number, m_params.account);
    // Checked before stopTransfer, so a failure to add the call leaves the existing transfer state
    // as it was.
    if (to == -1) {
        ULOG_ERROR("%s(): Aborted. Invalid call id (toCallId=%d)", "processTransferModeAttended", to);
        return;
    }
    // The earlier transfer is stopped before the new ids are stored, and the ids are in place
    // before the screen changes and the call is sent.
    calls.stopTransfer();
    calls.setTransferCallId(from);
    calls.setTransferTargetCallId(to);
    ULOG_DEBUG("Added call. id: %d, number: %s, account: %d", to, m_params.number.toUtf8().constData(),
               m_params.account);
    ScreenStack::instance().switchToCall(to, nullptr);
    calls.sendMakeCall(to, 0);
}

void CommandCall::processTransferModeBlind()
{
    CallsManager &calls = CallsManager::getInstance();
    int from;
    if (!transferSource("processTransferModeBlind", from))
        return;
    const int existing = calls.getCallIdByNumber(m_params.number);
    // The source call is put on hold first, unless it is held already.
    if (calls.getCallStatus(from) != kHeld)
        calls.holdCall(from);
    // If there is already a call to the number, it is held as well and recorded as the target.
    // Otherwise the transfer has only the number to go by.
    if (existing != -1) {
        if (calls.getCallStatus(existing) != kHeld)
            calls.holdCall(existing);
        calls.setTransferTargetCallId(existing);
    }
    calls.setTransferCallId(from);
    calls.setTransferNumber(m_params.number.toUtf8().toStdString());
    // Takes no arguments, so the source call, the number and any target must be stored before it
    // runs.
    calls.executeTransfer();
}

bool CommandCall::hasPickupDialog() const
{
    if (!m_isBLFKey)
        return false;
    try {
        Monitoring &monitoring = Monitoring::instance();
        // The lookup has two steps: number and account give the call_id, and that id gives the
        // dialogs. An empty id means there is nothing to pick up, and one matching dialog is
        // enough.
        const QString id = monitoring.getBLFValueByNumber("call_id", m_params.number, m_params.account);
        if (id.isEmpty())
            return false;
        for (const BLFDialog &dialog : monitoring.getBLFDialogs(id.toInt()))
            if (isPickupDialog(dialog.direct, dialog.state))
                return true;
    } catch (const Monitoring::Exeception &e) {
        // The press still calls the line, only not as a pickup.
        ULOG_ERROR("%s(): BLF status not readable (%s): an ordinary call", "hasPickupDialog",
                   e.message().toUtf8().constData());
    }
    return false;
}
