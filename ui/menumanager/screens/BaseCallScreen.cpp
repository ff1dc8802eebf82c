// Per-call screen base: call line, end of the call, names.
#include "menumanager/screens/BaseCallScreen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Common ground for the screens of a single call, which setCallId() binds. Names and numbers from
// user info, the phonebook or LDAP all end in showCallLine(). actionEndCall() asks CallsManager to
// end the call and starts the response timer; callEnded then comes from processEndAll() or from
// the timeout. The talking helpers map hook, speaker and headset keys to audio modes, and
// releaseDevice() chooses between completing a transfer, moving to the handset and ending the
// call.
const char kLogSource[] = "menumanager/screens/BaseCallScreen";
const int kAllAccounts = -1;

// User-info payload (without its command byte): three NUL-padded texts of 128 bytes.
const size_t kUserInfoField = 128;
const size_t kUserInfoName = 4;
// The number follows the name field directly: 4 + 128 = 132.
const size_t kUserInfoNumber = 132;

// The window's key code of a dialling character (0 for none).
int keyCodeOf(char digit)
{
    if (digit >= '0' && digit <= '9')
        return Qt::Key_0 + (digit - '0');
    if (digit == '*')
        return Qt::Key_Asterisk;
    // The hash key travels under the code of the back quote; the events built below still carry
    // '#' as their text.
    if (digit == '#')
        return Qt::Key_QuoteLeft;
    return 0;
}

QString fieldText(const uint8_t *payload, size_t offset)
{
    // The length is capped at 128 because a completely filled field has no NUL to end it.
    const char *text = reinterpret_cast<const char *>(payload + offset);
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, kUserInfoField)));
}
}  // namespace

BaseCallScreen::BaseCallScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_header(new TopCallWidget(config && config->label() ? *config->label() : std::string())),
      m_line(new CallWidget),
      m_responseTimer(new QTimer),
      m_window(window)
{
    m_header->hide();
    setTopWidget(m_header);
    setMainWidget(m_line);
    m_responseTimer->setSingleShot(true);
    connect(m_responseTimer, &QTimer::timeout, this, [this] { responseTimeout(); });
    connect(&PhoneBookManager::instance(), &PhoneBookManager::updatedLDAPName, this, &BaseCallScreen::changeLDAPName);
}

BaseCallScreen::~BaseCallScreen()
{
    // Cut first, so that no LDAP result can reach a screen that is being torn down.
    disconnect(&PhoneBookManager::instance(), nullptr, this, nullptr);
    // The timer was created without a parent, so it has to be deleted here.
    delete m_responseTimer;
}

void BaseCallScreen::setCallCounter(int number, int total)
{
    m_header->setCallCounter(number, total);
}

void BaseCallScreen::processEndAll(int)
{
    // The answer has come; a timer left running would emit callEnded a second time.
    m_responseTimer->stop();
    emit callEnded(m_callId, false);
}

void BaseCallScreen::responseTimeout()
{
    ULOG_INFO("Voip response timeout expired. End call: %d", m_callId);
    // True tells the receiver that the wait ran out; processEndAll() passes false.
    emit callEnded(m_callId, true);
    m_responseTimer->stop();
}

void BaseCallScreen::setCallId(int callId)
{
    // Set even if the account lookup throws; m_account then keeps its earlier value.
    m_callId = callId;
    try {
        m_account = CallsManager::getInstance().accountOfCall(callId);
    } catch (const CallsManager::Exeception &) {
        ULOG_ERROR("Exception in BaseCallScreen");
    }
}

void BaseCallScreen::setDisplayedName(const QString &name)
{
    m_name = name;
    // Double quotes are dropped, so "Ann" in quotes is shown, and later stored from m_name, as
    // plain Ann.
    m_name.remove('"');
    showCallLine();
}

void BaseCallScreen::setDisplayedName(const char *name)
{
    setDisplayedName(QString::fromUtf8(name ? name : ""));
}

void BaseCallScreen::setDisplayedNumber(const QString &number)
{
    m_number = number;
    showCallLine();
}

void BaseCallScreen::showCallLine()
{
    // The number shows once: in the name's place when there is no name, and not again
    // under a name that is the number itself.
    m_line->setNumber(m_name.isEmpty() || m_name == m_number ? QString() : m_number);
    m_line->setName(m_name.isEmpty() ? m_number : m_name);
}

void BaseCallScreen::updateName()
{
    CallsManager &calls = CallsManager::getInstance();
    CallEntity call = calls.getCall(m_callId);
    // A negative id marks a call that was not found; the line then keeps what it shows.
    if (call.getCallId() < 0) {
        ULOG_WARNING("%s: Call %d not found, can't update contact name", "updateName", m_callId);
        return;
    }
    call.setLookupNumber(m_ldapName);
    const QString name = calls.getContactName(call);
    // Only a name found is the call's name: the number stored as one made every history
    // entry of a call dialled by number read "number / number".
    calls.setContactName(m_callId, name);
    // The number stands in on the display only; the call itself was given just the name that was
    // found.
    setDisplayedName(name.isEmpty() ? m_number : name);
}

bool BaseCallScreen::applyUserInfo(const uint8_t *payload)
{
    if (!payload)
        return false;
    // The number has to be set first, because updateName() falls back to m_number when no name is
    // found.
    setDisplayedNumber(fieldText(payload, kUserInfoNumber));
    updateName();
    if (m_name.isEmpty()) {
        setDisplayedName(fieldText(payload, kUserInfoName));
        CallsManager::getInstance().setContactName(m_callId, m_name);
    }
    return true;
}

void BaseCallScreen::actionEndCall()
{
    ULOG_INFO("End call: %d", m_callId);
    // Recorded before the early return, so the request is known even if the end was reported
    // earlier. In that case no second end is sent and no timer is started.
    m_endRequested = true;
    if (m_endReported)
        return;
    CallsManager::getInstance().endCall(m_callId);
    startResponseTimer(responseTime());
}

int BaseCallScreen::responseTime()
{
    // The wait for an answer to an end request depends on the network state; a forward uses
    // kResponseMs regardless.
    return Monitoring::instance().getNetworkState().usable ? kResponseMs : kResponseOfflineMs;
}

void BaseCallScreen::actionForwardCall(QString forwardNmb)
{
    ULOG_INFO("Forward call, no reply %d to number %s", m_callId, forwardNmb.toUtf8().constData());
    MessageSender::instance().forward(m_callId, forwardNmb.toStdString());
    // Shares the timer with ending a call, so a forward that gets no answer finishes in
    // responseTimeout() too.
    startResponseTimer(kResponseMs);
}

void BaseCallScreen::startResponseTimer(int ms)
{
    // Starting a running timer restarts it, so the latest request sets the deadline.
    m_responseTimer->start(ms);
}

bool BaseCallScreen::isResponsePending() const
{
    return m_responseTimer->isActive();
}

void BaseCallScreen::changeNameFromPhoneBook(Contact contact)
{
    const QString number = CallsManager::getInstance().getCallNumber(m_callId);
    // The contact must hold the number that CallsManager has for this call, which need not be the
    // one displayed.
    if (!contact.getNumbers(false).contains(number) || contact.getName().isEmpty())
        return;
    setDisplayedNumber(m_number);
    setDisplayedName(contact.getName());
    CallsManager::getInstance().setContactName(m_callId, m_name);
}

void BaseCallScreen::changeLDAPName(Contact contact)
{
    // Each call screen is connected to this signal, so results for other calls' numbers arrive
    // here as well and are dropped. Only the contact's first number is compared.
    if (contact.getName().isEmpty() || contact.getNumber(0) != CallsManager::getInstance().getCallNumber(m_callId))
        return;
    // Must be stored before updateName(), which uses it in the lookup.
    m_ldapName = contact.getName();
    updateName();
}

void BaseCallScreen::show(ScreenMsg *message)
{
    AccountManager::instance().changeCurrentAccount(m_account);
    showFunctionKeys(true);
    BaseScreen::show(message);
    m_header->updateAccountLabel(m_callId);
}

void BaseCallScreen::hide()
{
    // With the root screen on top the function key columns stay visible; otherwise they are
    // hidden, and the next call screen shows them again in show().
    if (!ScreenStack::instance().isRootOnTop())
        showFunctionKeys(false);
    BaseScreen::hide();
}

void BaseCallScreen::showFunctionKeys(bool shown)
{
    if (!m_window)
        return;
    for (QWidget *column : {static_cast<QWidget *>(m_window->getFuncBtnWidgetLeft()),
                            static_cast<QWidget *>(m_window->getFuncBtnWidgetRight())})
        if (column)
            column->setVisible(shown);
}

void BaseCallScreen::actionMute()
{
    Audio &audio = Audio::getInstance();
    audio.setMute(audio.isMuted() ? 0 : 1);
}

ScrollLabel *BaseCallScreen::makeStateLine(const char *objectName)
{
    // Returned without a parent: the caller has to place it or delete it.
    auto *line = new ScrollLabel;
    line->setObjectName(objectName);
    line->setAlignment(Qt::AlignHCenter);
    return line;
}

void BaseCallScreen::setLineText(ScrollLabel *line, const char *key)
{
    const std::string *text = Localization::instance().value(key);
    if (!text)
        return;
    line->setText(QString::fromStdString(*text));
    // Each line has one entry, so a second text for the same line replaces the first instead of
    // competing with it on a language change.
    for (auto &entry : m_lineTexts)
        if (entry.first == line) {
            entry.second = text;
            return;
        }
    // The pointer is kept rather than the text, so updateLanguage() shows whatever the string
    // holds by then. This needs the Localization string to stay at the same address.
    m_lineTexts.emplace_back(line, text);
}

void BaseCallScreen::updateLanguage()
{
    BaseScreen::updateLanguage();
    for (const auto &entry : m_lineTexts)
        entry.first->setText(QString::fromStdString(*entry.second));
}

bool BaseCallScreen::inStandby()
{
    return Audio::getInstance().isStandby();
}

uint8_t BaseCallScreen::audioMode()
{
    return Audio::getInstance().getMode();
}

void BaseCallScreen::setAudioMode(uint8_t mode)
{
    Audio::getInstance().setMode(mode);
}

void BaseCallScreen::swapGroupListening()
{
    Audio::getInstance().swapGroupListening();
}

bool BaseCallScreen::handsOverTransfer() const
{
    return CallsManager::getInstance().isCallInTransfer(getCallId()) && !isCallEnded();
}

bool BaseCallScreen::keptOnRelease() const
{
    // A call handed to a transfer is ended by the transfer's outcome, not by the hook.
    CallsManager &calls = CallsManager::getInstance();
    // Held and hidden calls survive the release of their device; the callers then skip
    // actionEndCall().
    return calls.isCallHolded(getCallId()) || calls.getHiddenCallType(getCallId()) == HiddenCallType::hidden;
}

void BaseCallScreen::releaseDevice()
{
    // The order matters: a pending transfer is completed first, then a lifted handset takes over
    // the talk, and only with the handset down is the call ended. Switching the speaker off with
    // the handset lifted therefore continues the call there.
    if (handsOverTransfer()) {
        CallsManager::getInstance().executeTransfer();
        return;
    }
    if (Audio::isOffHook())
        setAudioMode(AudioMode::Handset);
    else if (!keptOnRelease())
        actionEndCall();
    if (window())
        window()->updateFuncButtons();
}

bool BaseCallScreen::talkingOffhook()
{
    setAudioMode(AudioMode::Handset);
    if (window())
        window()->updateFuncButtons();
    return true;
}

bool BaseCallScreen::talkingOnhook()
{
    CallsManager &calls = CallsManager::getInstance();
    switch (audioMode()) {
    case AudioMode::Handset:
        if (handsOverTransfer()) {
            calls.executeTransfer();
            return true;
        }
        if (!keptOnRelease()) {
            // Counted before this call is ended, so it may still be among the active ones, hence
            // more than 1. Two active calls, or one active and one outgoing, move to hands-free so
            // the other can go on with the handset down; a lone call leaves the mode alone.
            if (calls.getActiveCallsCount(kAllAccounts) > 1 || calls.getOutgoingCallsCount(kAllAccounts) > 0)
                setAudioMode(AudioMode::Handsfree);
            actionEndCall();
        } else {
            // The call lives on although the handset is down, so the audio moves off it.
            setAudioMode(AudioMode::Handsfree);
        }
        break;
    // The speaker is already in use, so replacing the handset only drops the handset and the call
    // goes on.
    case AudioMode::GroupListening: setAudioMode(AudioMode::Handsfree); break;
    default: break;
    }
    if (window())
        window()->updateFuncButtons();
    return true;
}

bool BaseCallScreen::talkingSpeaker()
{
    // From the handset the key toggles group listening on and off; from hands-free it releases the
    // device; from any other mode, such as the headset, it switches to hands-free.
    switch (audioMode()) {
    case AudioMode::Handsfree: releaseDevice(); return true;
    case AudioMode::GroupListening: setAudioMode(AudioMode::Handset); break;
    case AudioMode::Handset: setAudioMode(AudioMode::GroupListening); break;
    default: setAudioMode(AudioMode::Handsfree); break;
    }
    if (window())
        window()->updateFuncButtons();
    return true;
}

bool BaseCallScreen::talkingHeadset()
{
    // A second press of the headset key lets the device go, which may end the call.
    if (audioMode() == AudioMode::Headset) {
        releaseDevice();
        return true;
    }
    setAudioMode(AudioMode::Headset);
    if (window())
        window()->updateFuncButtons();
    return true;
}

bool BaseCallScreen::dialKeyIntoCall(char digit, CWDialNumber *display)
{
    if (CallsManager::getInstance().getCallsCount() == 0)
        return false;
    // A held call gets no tones: the digit starts a new number instead. The top screen is fetched
    // after enterDialNumber(), so the digit goes to whatever is on top by then.
    if (CallsManager::getInstance().isCallHolded(getCallId())) {
        ScreenStack &stack = ScreenStack::instance();
        stack.enterDialNumber(nullptr);
        if (BaseScreen *top = stack.top())
            top->pressDigit(digit);
        return true;
    }
    // The digit is sent for the call, played locally and added to the display.
    MessageSender::instance().keyPressDigit(getCallId(), digit);
    Audio::playDTMF(digit);
    display->inputKey(digit);
    display->show();
    return true;
}

bool BaseCallScreen::isDialKey(char digit)
{
    if (keyCodeOf(digit))
        return true;
    ULOG_DEBUG("Unknown digit %c", digit);
    return false;
}

bool BaseCallScreen::postDialKey(char digit)
{
    if (!isDialKey(digit))
        return false;
    // The event is allocated on the heap because a posted event is handled after this function has
    // returned.
    EventSender::instance().postEvent(
        new QKeyEvent(QEvent::KeyPress, keyCodeOf(digit), Qt::NoModifier, QString(QChar(digit))));
    return true;
}

void BaseCallScreen::sendDialKey(MenuWindow *window, char digit)
{
    if (!window || !isDialKey(digit))
        return;
    // sendEvent() delivers before it returns and does not take ownership, so this event can live
    // on the stack.
    QKeyEvent key(QEvent::KeyPress, keyCodeOf(digit), Qt::NoModifier, QString(QChar(digit)));
    QCoreApplication::sendEvent(window, &key);
}
