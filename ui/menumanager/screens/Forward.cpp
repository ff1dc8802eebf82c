// Forward screen: the typed number through the dial plan to the transfer.
#include "menumanager/screens/Forward.h"

#include <QLineEdit>

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "database/Monitoring.h"
#include "dialplan/Dialplan.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/ForwardMainWidget.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/CallLabel.h"
#include "menumanager/screens/DialNumber.h"

namespace {
// Takes a number key by key while a call waits to be passed on, and gives it either to the
// transfer or to a new consultation call. show holds the calls, fills the body and turns transfer
// mode on; pressDigit and actionBackspace then keep the text field and the account's dial plan in
// step. actionMakeCall picks the path by whether the transfer call is ringing, while the audio
// keys go straight to actionTransfer. hide, exit and actionBack each reset the plan, so the next
// number starts afresh.
const char kLogSource[] = "menumanager/screens/Forward";
// The SIP program's number fields hold 255 bytes and the terminator.
const int kMaxDigits = 255;

// Looked up at each use, so a change of the current account is followed at once. It can be null,
// and callers test for that first.
Dialplan *plan()
{
    return AccountManager::instance().currentDialplan();
}

// A missing config or a config without a label gives an empty heading.
std::string headLabel(MenuConfig::MenuScreen *config)
{
    return config && config->label() ? *config->label() : std::string();
}
}  // namespace

// Without a window the body has no parent; the header is made without one in either case. input()
// goes through m_body, so the length limit and the connection have to wait until the initialisers
// have run.
Forward::Forward(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_header(new TopCallWidget(headLabel(config))),
      m_body(new ForwardMainWidget(window ? window->getMainWidget() : nullptr)),
      m_window(window)
{
    m_header->hide();
    m_body->hide();
    input()->lineEdit()->setMaxLength(kMaxDigits);
    // The layout key placed with the first digit names the entry's layout, as on every input screen.
    connect(input(), &InputWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
    setTopWidget(m_header);
    setMainWidget(m_body);
}

// m_body is a QPointer: if the window has already destroyed the body it reads as null, and the
// delete does nothing.
Forward::~Forward()
{
    // The transfer screen may have put its list in the body's place.
    if (getMainWidget() != m_body)
        delete m_body;
}

// Without a config there is no entry to take a name from, so a fixed one answers.
QString Forward::getName() const
{
    return getConfig() ? Screen::getName() : QString("Forward");
}

InputNumberWidget *Forward::input() const
{
    return m_body->input();
}

std::string Forward::number() const
{
    return input()->text().toStdString();
}

bool Forward::hasNumber() const
{
    return !input()->isEmpty();
}

// Does nothing without a window and skips a column the window does not have.
void Forward::showFunctionKeys(bool shown)
{
    if (!m_window)
        return;
    for (QWidget *column : {static_cast<QWidget *>(m_window->getFuncBtnWidgetLeft()),
                            static_cast<QWidget *>(m_window->getFuncBtnWidgetRight())})
        if (column)
            column->setVisible(shown);
}

void Forward::show(ScreenMsg *message)
{
    CallsManager::getInstance().holdAllCalls();
    updateCallInfo();
    finishShow(message);
}

// Transfer mode goes on before the function keys are refreshed, so that they are updated with the
// new mode already in force.
void Forward::finishShow(ScreenMsg *message)
{
    CallsManager::getInstance().setTransferMode(true);
    if (m_window)
        m_window->updateFuncButtons();
    BaseScreen::show(message);
    // Only when the number entry is in place: a derived screen may have put its own widget there.
    if (getMainWidget() == m_body)
        input()->setFocus();
}

// Starts a fresh entry: the body goes back in place, the dial tone starts and the plan is given an
// empty number before the label is filled.
void Forward::updateCallInfo()
{
    setMainWidget(m_body);
    Audio::getInstance().playTone(ToneType::Dial);
    if (Dialplan *p = plan())
        p->processDigit(false, std::string());
    CallsManager &calls = CallsManager::getInstance();
    const CallEntity call = calls.getCall(calls.getTransferCallId());
    ScrollLabel *label = m_body->nameLabel();
    label->setText(QString());
    // The separator opens a bracket, so a label that is more than the bare number needs the
    // closing one: "Ann (101" becomes "Ann (101)", while "101" stays as it is.
    QString text = callLabel(call, " (");
    if (text != call.getNumber())
        text += ")";
    label->setText(text);
    label->startScroll();
    m_body->update();
    showFunctionKeys(true);
}

// Clears the typed number together with the plan, so the two still agree when the screen is shown
// again. Transfer mode is left alone here; exit ends it.
void Forward::hide()
{
    Audio::getInstance().stopTone();
    m_body->nameLabel()->stopScroll();
    input()->setText(QString());
    if (Dialplan *p = plan())
        p->reset();
    showFunctionKeys(false);
    BaseScreen::hide();
}

void Forward::exit()
{
    if (Dialplan *p = plan())
        p->reset();
    CallsManager::getInstance().setTransferMode(false);
    Screen::exit();
}

// With the account's setting on, "12" followed by '#' hands "12" to the plan, and the '#' never
// reaches the field. With it off the answer is false and '#' is typed like another key.
bool Forward::processHash(char digit)
{
    if (digit != '#' || !DialNumber::stopDialAtHash())
        return false;
    // '#' ends the number: the plan decides on what was typed before it.
    if (Dialplan *p = plan())
        p->processDigit(true, number());
    return true;
}

void Forward::pressDigit(char digit)
{
    // Tested before the key is entered, so this runs for the first digit only and again after the
    // field has been emptied.
    if (!hasNumber()) {
        setSoftkey(1, "buttonEraseSymbol");
        setSoftkey(2, "buttonChangeKeyboard");
        setSoftkey(3, "buttonMakeCall");
        input()->setFocus();
    }
    // Only the dial tone is cut off here; another tone that is playing goes on. The key's own tone
    // sounds even for a '#' that ends the number.
    Audio &audio = Audio::getInstance();
    if (audio.getCurrentTone() == ToneType::Dial)
        audio.stopTone();
    Audio::playDTMF(digit);
    if (processHash(digit))
        return;
    input()->inputKey(digit);
    // The plan gets the whole number with the new key in it, so this has to follow inputKey.
    if (Dialplan *p = plan()) {
        p->updateTimers();
        p->analyzeNumber(number());
    }
}

void Forward::actionBackspace()
{
    input()->backspace();
    if (Dialplan *p = plan()) {
        // Candidates only shrink as keys come: a shorter number is looked up afresh.
        p->reset();
        if (hasNumber())
            p->analyzeNumber(number());
    }
    // Undoes the softkeys that pressDigit set for the first digit.
    if (!hasNumber())
        setDefaultSoftkeys();
}

void Forward::actionOk()
{
    actionMakeCall();
}

// isTransferCallRinging may throw, and so may the steps after it; the error is logged and the
// screen stays open with its number.
void Forward::actionMakeCall()
{
    if (!hasNumber())
        return;
    try {
        if (CallsManager::getInstance().isTransferCallRinging())
            actionTransfer();
        else
            makeCall();
    } catch (const CallsManager::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
}

// Checks for a ringing transfer call itself, so a direct call here still forwards instead of
// dialling. The number is copied into a local first, which keeps it valid after the screen has
// been left.
void Forward::makeCall()
{
    const std::string number = this->number();
    if (number.empty()) {
        ULOG_ERROR("Number is not specified!");
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    if (calls.isTransferMode() && calls.getCallStatus(calls.getTransferCallId()) == CallStatus::ringing) {
        actionTransfer();
        return;
    }
    const int account = AccountManager::instance().currentAccount();
    // A disabled account shows an error and leaves the typed number in place.
    if (!AccountManager::isAccountEnabled(account)) {
        ScreenStack::instance().showLocalisedError("loc.accountDisabled");
        return;
    }
    int callId = -1;
    try {
        RemoteConference &conference = RemoteConference::getInstance();
        // A number equal to the account's conference number is added as a conference call, not as
        // a plain one. An empty conference number never matches.
        const QString server = conference.getEnabledConferenceNumber(account);
        if (!server.isEmpty() && server == QString::fromStdString(number))
            callId = conference.addCall(account);
        else
            callId = calls.addCall(QString::fromStdString(number), account, QString());
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("%s", e.message().toUtf8().constData());
        return;
    } catch (const CallsManager::Exeception &e) {
        ULOG_WARNING("%s", e.message().c_str());
        return;
    }
    if (callId < 0)
        return;
    // Remembers the new call as the target, so that the transfer can later join it to the waiting
    // call. It is set before the screen changes.
    if (calls.isTransferMode())
        calls.setTransferTargetCallId(callId);
    ULOG_DEBUG("Call id: %d", callId);
    ULOG_DEBUG("Call the number: %s", number.c_str());
    ULOG_DEBUG("Call from account: %d", account);
    // The stack unwinds: this screen is left (and deleted later).
    ScreenStack::instance().switchToCall(callId, nullptr);
    calls.sendMakeCall(callId, 0);
}

// Passes the typed number on as the target. An empty number counts as giving up and goes to
// actionBack.
void Forward::actionTransfer()
{
    const std::string number = this->number();
    if (number.empty()) {
        ULOG_DEBUG("%s(): End process (number is empty)", "actionTransfer");
        actionBack();
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    const int hidden = calls.getHiddenCallIdByNumber(QString::fromStdString(number));
    ULOG_DEBUG("[callId=%d number=%s] Transfer processing...", hidden, number.c_str());
    bool ringing = false;
    // A failed query counts as not ringing, so the check below then depends on the hidden call
    // alone.
    try {
        ringing = calls.isTransferCallRinging();
    } catch (const CallsManager::Exeception &) {
    }
    // A hidden call to this number already exists and the transfer call is not ringing, so nothing
    // is started. A ringing call is forwarded even then.
    if (hidden >= 0 && !ringing)
        return;
    // Stored before either branch, since executeTransfer takes no argument and works from what the
    // calls manager holds.
    calls.setTransferNumber(number);
    Dialplan *p = plan();
    // Without a plan in force the number is the target as typed.
    if (p && p->isEnabled())
        p->processDigit(false, number);
    else
        calls.executeTransfer();
    // The steps above may already have ended the transfer or changed the screen. Without the test
    // for the top, exitScreen could close another screen.
    if (calls.isTransferMode() && ScreenStack::instance().top() == this)
        ScreenStack::instance().exitScreen(nullptr);
}

// The transfer is stopped before the screen goes, and the plan is reset last so that it drops what
// was typed.
void Forward::actionBack()
{
    CallsManager::getInstance().stopTransfer();
    ScreenStack::instance().exitScreen(nullptr);
    if (Dialplan *p = plan())
        p->reset();
}

void Forward::actionAccount(int account)
{
    if (AccountManager::instance().isCurrentAccount(account))
        actionBack();
}

// The payload has to begin with the call id as four bytes in host order. memcpy reads it whatever
// the alignment of the pointer.
bool Forward::processVoIPEndCall(const uint8_t *payload)
{
    int32_t callId = -1;
    memcpy(&callId, payload, sizeof callId);
    if (callId == CallsManager::getInstance().getTransferCallId())
        ScreenStack::instance().enterCallScreen(-1, nullptr);
    return false;
}

bool Forward::actionOffhook(BaseScreen *)
{
    Audio::getInstance().setMode(AudioMode::Handset);
    return true;
}

// Putting the handset down confirms the number: the sound moves to the speaker first, then the
// typed number is transferred, or an empty entry is given up. Group listening just goes on
// hands-free, and other modes are left as they are.
bool Forward::actionOnhook()
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handset:
        audio.setMode(AudioMode::Handsfree);
        if (hasNumber())
            actionTransfer();
        else
            actionBack();
        break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handsfree); break;
    default: break;
    }
    return true;
}

// A second press in hands-free mode ends the entry: a typed number is transferred; without one the
// sound returns to a lifted handset, or the screen closes. With the handset in use the key
// switches group listening on and off.
bool Forward::actionSpeaker(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handsfree:
        if (hasNumber())
            actionTransfer();
        else if (Audio::isOffHook())
            audio.setMode(AudioMode::Handset);
        else
            actionBack();
        break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handset); break;
    case AudioMode::Handset: audio.setMode(AudioMode::GroupListening); break;
    default: audio.setMode(AudioMode::Handsfree); break;
    }
    return true;
}

// The first press selects the headset. A further one acts like the speaker key in hands-free mode:
// transfer, back to a lifted handset, or leave.
bool Forward::actionHeadset(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    if (audio.getMode() != AudioMode::Headset)
        audio.setMode(AudioMode::Headset);
    else if (hasNumber())
        actionTransfer();
    else if (Audio::isOffHook())
        audio.setMode(AudioMode::Handset);
    else
        actionBack();
    return true;
}

void Forward::actionGroupListening()
{
    Audio::getInstance().swapGroupListening();
}

void Forward::actionMute()
{
    Audio &audio = Audio::getInstance();
    audio.setMute(audio.isMuted() ? 0 : 1);
}
