// Dial-number screen.
#include "menumanager/screens/DialNumber.h"

#include <QLineEdit>
#include <QTimer>

#include <algorithm>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "dialplan/Dialplan.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Collects a number and gets it dialled by one of several routes: the account's dial plan, the
// local conference or the calls manager. Each key feeds the whole typed text to the plan, while a
// single-shot timer covers the hotline. Showing the screen holds the calls and may start that
// timer; hiding it stops timer, tone and plan but keeps the text, which only leaving the screen
// clears. The audio keys change the mode and either restart a running hotline timer or leave.
const char kLogSource[] = "menumanager/screens/DialNumber";
// The SIP program's number fields hold 255 bytes and the terminator.
const int kMaxDigits = 255;
const int kAccountCommands = 3;

// Accounts count from 1: account 2 with ".Common" gives "config.VoIP.Accounts.Account2.Common".
std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

// May return null, so every caller checks it before use.
Dialplan *currentPlan()
{
    return AccountManager::instance().currentDialplan();
}

std::string headLabel(MenuConfig::ScreenConfig *config)
{
    return config && config->label() ? *config->label() : std::string();
}
}  // namespace

DialNumber::DialNumber(MenuConfig::ScreenConfig *config, MenuWindow *window)
    : Screen(config, window),
      m_header(new TopDialWidget(headLabel(config))),
      m_entry(new InputNumberWidget(window ? window->getMainWidget() : nullptr, QString())),
      m_hotline(new QTimer(this)),
      m_window(window)
{
    m_header->hide();
    m_entry->setObjectName(getName());
    m_entry->lineEdit()->setMaxLength(kMaxDigits);
    m_entry->hide();
    setTopWidget(m_header);
    setMainWidget(m_entry);
    // Single shot: one start of the timer gives at most one automatic call.
    m_hotline->setSingleShot(true);
    connect(m_hotline, &QTimer::timeout, this, [this] { hotlineTimeout(); });
}

std::string DialNumber::number() const
{
    return m_entry->text().toStdString();
}

bool DialNumber::isHotlineRunning() const
{
    return m_hotline->isActive();
}

bool DialNumber::stopDialAtHash()
{
    // Read at each '#', so a change of account or setting counts at once; a missing value means
    // off.
    const int account = AccountManager::instance().currentAccount();
    return RConfiguration::optionalBool(accountNode(account, ".SupplementaryServices.StopDialAtHash"), "Enable")
        .value_or(false);
}

void DialNumber::enter(ScreenMsg *message)
{
    // The plan starts afresh with each entry.
    if (Dialplan *plan = currentPlan())
        plan->processDigit(false, std::string());
    BaseScreen::enter(message);
}

void DialNumber::show(ScreenMsg *message)
{
    CallsManager &calls = CallsManager::getInstance();
    calls.holdAllCalls();
    // Started before the message is looked at, because a return from the history or contacts has
    // to stop it again.
    startHotline();
    if (message && message->getType() == ScreenMsg::returnedFromChild) {
        // Back from a list the user dials from: no automatic call behind their back.
        if (message->getText() == "History" || message->getText() == "Contacts")
            m_hotline->stop();
        // The message is freed here, and the null keeps the base from receiving a dead pointer.
        delete message;
        message = nullptr;
    }
    Audio &audio = Audio::getInstance();
    // A device is chosen only from standby; a mode already in use stays as it is.
    if (audio.isStandby())
        audio.selectCallDevice();
    // No dial tone over a number already typed, nor when the hotline is due at once: with a
    // timeout of 0 the call starts as soon as the event loop runs.
    if (m_entry->isEmpty() && !(m_hotline->isActive() && m_hotlineTimeout == 0))
        audio.playTone(ToneType::Dial);
    m_header->updateAccountLabel();
    BaseScreen::show(message);
    m_entry->setFocus();
    if (m_window)
        m_window->updateCommands(kAccountCommands);
}

void DialNumber::startHotline()
{
    const int account = AccountManager::instance().currentAccount();
    const std::string hotline = accountNode(account, ".SupplementaryServices.Hotline");
    // Both the account and its hotline must be enabled; a missing value counts as disabled and no
    // timer starts.
    if (!RConfiguration::optionalBool(accountNode(account, ".Common"), "Enable").value_or(false) ||
        !RConfiguration::optionalBool(hotline, "Enable").value_or(false))
        return;
    // Configured in seconds, used in milliseconds: 5 gives 5000. Negative or missing values become
    // 0, an immediate call.
    m_hotlineTimeout = std::max(0, RConfiguration::optionalInt(hotline, "Timeout").value_or(0));
    // With another call present, even a held one, the hotline stays off.
    if (CallsManager::getInstance().getCallsCount() == 0)
        m_hotline->start(m_hotlineTimeout * 1000);
}

void DialNumber::restartHotline()
{
    // Starting without an argument reuses the last interval. A timer that is already stopped, for
    // example by a typed digit, stays stopped.
    if (m_hotline->isActive())
        m_hotline->start();
}

void DialNumber::hotlineTimeout()
{
    // Digits can be present here: the text survives a hide, and the next show starts the timer
    // again. What was typed then wins over the configured hotline number.
    std::string number = this->number();
    if (number.empty()) {
        const int account = AccountManager::instance().currentAccount();
        try {
            number = RConfiguration::instance().getString(
                accountNode(account, ".SupplementaryServices.Hotline"), "Number");
        } catch (const RConfiguration::Exeception &e) {
            // A failed read leaves the number empty, so the check below ends without a call.
            ULOG_ERROR("%s", e.message().c_str());
        }
    }
    if (number.empty()) {
        ULOG_WARNING("%s(): no hotline number: no call", "hotlineTimeout");
        return;
    }
    callNumber(number);
}

void DialNumber::pressDigit(char digit)
{
    Audio &audio = Audio::getInstance();
    // Only the dial tone is cut by the first key; another tone keeps playing.
    if (audio.getCurrentTone() == ToneType::Dial)
        audio.stopTone();
    Audio::playDTMF(digit);
    // Any key cancels the automatic call, and it is not started again while the user types.
    m_hotline->stop();
    // Tested before the digit goes in, so the editing soft keys are set on the first key and not
    // on each one.
    if (m_entry->isEmpty()) {
        setSoftkey(1, "buttonEraseSymbol");
        setSoftkey(2, QString());
        setSoftkey(3, "buttonMakeCall");
    }
    Dialplan *plan = currentPlan();
    // With the option on, "12#" hands "12" to the plan and the '#' never enters the field. With it
    // off, '#' is entered like any other key.
    if (digit == '#' && stopDialAtHash()) {
        // '#' ends the number: the plan dials what was typed before it.
        if (plan)
            plan->processDigit(true, number());
    } else {
        m_entry->inputKey(digit);
    }
    if (plan) {
        // The plan gets the complete text each time, not just the new digit, after its timers are
        // renewed.
        plan->updateTimers();
        plan->analyzeNumber(number());
    }
}

void DialNumber::actionBackspace()
{
    m_entry->backspace();
    // Candidates only shrink as keys come: a shorter number is looked up afresh.
    if (Dialplan *plan = currentPlan()) {
        // The reset must come before the new analysis, or candidates ruled out by the erased digit
        // would stay out. An emptied field is not analysed and gets the default soft keys back.
        plan->reset();
        if (!m_entry->isEmpty())
            plan->analyzeNumber(number());
    }
    if (m_entry->isEmpty())
        setDefaultSoftkeys();
}

void DialNumber::cursorStep(int direction)
{
    // An editing key that keeps the number gives the user the full inter-digit time again.
    if (Dialplan *plan = currentPlan())
        plan->updateTimers();
    m_entry->moveCursor(direction, 1);
}

void DialNumber::moveLeft()
{
    cursorStep(-1);
}

void DialNumber::moveRight()
{
    cursorStep(1);
}

void DialNumber::actionOk()
{
    if (m_entry->isEmpty())
        return;
    Dialplan *plan = currentPlan();
    // Without a plan in force OK dials like the make-call key.
    if (plan && plan->isEnabled())
        plan->processDigit(false, number());
    else
        callNumber(number());
}

void DialNumber::actionMakeCall()
{
    // The call is refused only when the LAN is unconfigured and the network is not ready either;
    // one of the two is enough.
    const bool networkUp = Monitoring::instance().getNetworkState().ready;
    // A phone on Wi-Fi alone has no LAN address and still reaches the network.
    if (Monitoring::instance().isLanConfigured() || networkUp) {
        callNumber(number());
        return;
    }
    const std::string *text = Localization::instance().value("loc.mNetworkUnavailable");
    auto *message = new ErrorMessage(text ? QString::fromStdString(*text) : QString("Network unavailable"),
                                     CallsManager::getErrorShowAndBusyToneTime());
    ScreenStack &stack = ScreenStack::instance();
    // When this screen is on top and an error screen exists, the error takes its place; otherwise
    // it is shown through the stack.
    if (stack.top() == this && stack.errorScreen())
        stack.replaceScreen(stack.errorScreen(), message);
    else
        stack.showError(message);
}

void DialNumber::callNumber(const std::string &number)
{
    if (number.empty())
        return;
    Dialplan *plan = currentPlan();
    // An enabled plan takes the number first, even while a conference is being built; the branches
    // below serve accounts without one.
    if (plan && plan->isEnabled()) {
        plan->processDigit(false, number);
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    if (!conference.isNewCallProcess()) {
        calls.callNumber(number);
        return;
    }
    // The next party of a local conference.
    const int id = calls.saveAddCall(number);
    // A negative id means the call was not saved; the conference then keeps its state and can
    // still take another party.
    if (id >= 0) {
        conference.addCall(id);
        conference.setStateCreatingProcess();
    }
}

void DialNumber::actionAccount(int account)
{
    AccountManager &accounts = AccountManager::instance();
    // The key of the account already in use works as a toggle and closes the screen.
    if (accounts.isCurrentAccount(account)) {
        actionBack();
        return;
    }
    // The switch must come first, since reapplyDialplan() works on whichever account is current.
    accounts.changeCurrentAccount(account);
    reapplyDialplan();
}

void DialNumber::reapplyDialplan()
{
    AccountManager &accounts = AccountManager::instance();
    // Plans of the other enabled accounts are reset, so that the account just left does not go on
    // working on the typed digits.
    for (int other = 1; other <= AccountManager::kAccounts; ++other)
        if (!accounts.isCurrentAccount(other) && AccountManager::isAccountEnabled(other))
            if (Dialplan *plan = accounts.dialplan(other))
                plan->reset();
    Dialplan *plan = accounts.currentDialplan();
    if (!plan)
        return;
    // Same fresh start as on entering the screen, followed by the whole text, so "123" typed under
    // the old account is judged at once by the new plan.
    plan->processDigit(false, std::string());
    plan->updateTimers();
    plan->analyzeNumber(number());
}

void DialNumber::actionBack()
{
    // Reset before leaving, so the plan does not go on with a number the user gave up.
    if (Dialplan *plan = currentPlan())
        plan->reset();
    ScreenStack::instance().exitScreen(nullptr);
}

void DialNumber::actionTransfer()
{
    // No transfer starts from here; the key just leaves.
    actionBack();
}

bool DialNumber::processVoIPEndCall(const uint8_t *)
{
    actionBack();
    return false;
}

void DialNumber::hide()
{
    // A covered screen must not dial: the hotline timer and the plan are both stopped before the
    // base hides it.
    m_hotline->stop();
    if (Dialplan *plan = currentPlan())
        plan->reset();
    Audio::getInstance().stopTone();
    BaseScreen::hide();
}

void DialNumber::exit()
{
    // Clearing belongs here and not in hide(), so a number survives a visit to a child screen.
    m_entry->setText(QString());
    // Left without its next party the local conference waits no more; its first call stays
    // joined, and a party placed from here is joined after this (the call switch leaves first).
    LocalConference &conference = LocalConference::getInstance();
    // Only the waiting state is cleared; a conference in any other state is left alone.
    if (conference.isNewCallProcess())
        conference.setStateNone();
    Screen::exit();
    if (m_window)
        m_window->updateCommands(kAccountCommands);
}

bool DialNumber::actionOffhook(BaseScreen *)
{
    Audio::getInstance().setMode(AudioMode::Handset);
    // Lifting the handset gives the user the full hotline time again.
    restartHotline();
    return true;
}

bool DialNumber::actionOnhook()
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handset:
        // Calls that remain move to hands-free before the screen closes, as the handset is back in
        // its cradle. Without calls the mode is left alone.
        if (CallsManager::getInstance().getCallsCount() > 0)
            audio.setMode(AudioMode::Handsfree);
        actionBack();
        break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handsfree); break;
    default: break;
    }
    return true;
}

bool DialNumber::actionSpeaker(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handsfree:
        // From hands-free the hook decides: with the handset lifted the sound goes back to it,
        // with the handset down the screen closes.
        if (Audio::isOffHook()) {
            audio.setMode(AudioMode::Handset);
            restartHotline();
        } else {
            actionBack();
        }
        break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handset); break;
    // Handset and group listening alternate with each press, and neither step touches the hotline
    // timer.
    case AudioMode::Handset: audio.setMode(AudioMode::GroupListening); break;
    default:
        audio.setMode(AudioMode::Handsfree);
        restartHotline();
        break;
    }
    return true;
}

bool DialNumber::actionHeadset(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    // The first press selects the headset; a second one returns to a lifted handset or, with the
    // handset down, leaves.
    if (audio.getMode() != AudioMode::Headset) {
        audio.setMode(AudioMode::Headset);
        restartHotline();
    } else if (Audio::isOffHook()) {
        audio.setMode(AudioMode::Handset);
        restartHotline();
    } else {
        actionBack();
    }
    return true;
}

void DialNumber::actionGroupListening()
{
    Audio::getInstance().swapGroupListening();
}

void DialNumber::actionMute()
{
    Audio &audio = Audio::getInstance();
    audio.setMute(audio.isMuted() ? 0 : 1);
}
