// Call screen: making the per-call screens, the stack's view of them, and the keys.
#include "menumanager/screens/CallScreen.h"

#include <QHBoxLayout>

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/BacklightController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/AnsweredCall.h"
#include "menumanager/screens/ConferenceScreen.h"
#include "menumanager/screens/IncomingCall.h"
#include "menumanager/screens/OutcomingCall.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Hosts the screens of the single calls in three shared containers, so that the screen stack deals
// with one screen for all calls. A per-call screen is made by createCallScreen or
// makeAnsweredCall, passes through adopt, which places its areas and connects its end signal, and
// is then stored in m_list under the call id. Answering a call and joining or splitting a
// conference replace screens in that list, and nextScreen afterwards shows what is left or leaves
// the stack. The backlight is held at its active level from enter, or from an incoming call, until
// exit.
const char kLogSource[] = "menumanager/screens/CallScreen";
const char kErrorTimeNode[] = "config.UserInterface.Common";
const char kErrorTimeParam[] = "ErrorShowAndBusyToneTime";
// The default tree's value, for a setting that is missing or out of range.
const int kDefaultErrorTimeMs = 3000;
const int kAccountCommands = 3;
const int kAllAccounts = -1;

// Gives null for a null config and for an object of another type, so a setter handed the wrong
// kind of object leaves that kind of call without a screen.
MenuConfig::MenuScreen *menuScreen(MenuConfig::ConfigObject *config)
{
    return dynamic_cast<MenuConfig::MenuScreen *>(config);
}
}  // namespace

CallScreen::CallScreen(QWidget *window)
    : m_window(window),
      m_menuWindow(qobject_cast<MenuWindow *>(window)),
      m_list(window),
      m_observedKeys{std::string(kErrorTimeNode) + "," + kErrorTimeParam}
{
    // The containers have no margins or spacing, so a call's areas fill them completely, and they
    // stay hidden until this screen is shown.
    for (CustomQWidget *&container : m_containers) {
        container = new CustomQWidget;
        auto *layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        container->hide();
    }
    m_containers[0]->setObjectName("callScreenTop");
    m_containers[1]->setObjectName("callScreenMain");
    m_containers[2]->setObjectName("callScreenBottom");
    setTopWidget(m_containers[0]);
    setMainWidget(m_containers[1]);
    setBottomWidget(m_containers[2]);
    // The value is read once here, as configNotify just reports later changes.
    readErrorTime();
    MessageSender::instance().cmAttach(*this, m_observedKeys);
    CallsManager::getInstance().setCallScreen(this);
    connect(&LocalConference::getInstance(), &LocalConference::conferenceStatusChanged, this,
            &CallScreen::processLocalConference);
}

CallScreen::~CallScreen()
{
    MessageSender::instance().cmDetach(*this, m_observedKeys);
    // Another call screen may have registered itself since; its registration must survive this
    // one's destruction.
    if (CallsManager::getInstance().getCallScreen() == this)
        CallsManager::getInstance().setCallScreen(nullptr);
}

void CallScreen::readErrorTime()
{
    // For example, -1 becomes 3000, while 0 and 5000 pass unchanged.
    const int ms = CallsManager::getErrorShowAndBusyToneTime();
    // Without a limit the busy tone would never end by itself; 0 keeps its meaning (the
    // box stays until a key, no tone).
    m_errorShowAndBusyToneTime = ms < 0 ? kDefaultErrorTimeMs : ms;
}

void CallScreen::configNotify(const ObserverKeyList &keys)
{
    // Each key is a tuple of node and parameter, and a notice about another parameter needs no new
    // read.
    for (const auto &key : keys)
        if (std::get<1>(key) == kErrorTimeParam)
            readErrorTime();
}

void CallScreen::setIncomingCallConfig(MenuConfig::ConfigObject *config)
{
    m_incomingConfig = menuScreen(config);
}

void CallScreen::setOutcomingCallConfig(MenuConfig::ConfigObject *config)
{
    m_outcomingConfig = menuScreen(config);
}

void CallScreen::setAnsweredCallConfig(MenuConfig::ConfigObject *config)
{
    m_answeredConfig = menuScreen(config);
}

void CallScreen::setLocalConferenceConfig(MenuConfig::ConfigObject *config)
{
    m_conferenceConfig = menuScreen(config);
}

// Returns null when the config for the type was not set or the type is unknown, so callers check
// before use. The new screen is adopted but not yet in m_list; adding it is the caller's step,
// because the key can differ from callId, as it does for a conference.
BaseCallScreen *CallScreen::createCallScreen(int type, int callId)
{
    switch (type) {
    case incomingCall: {
        if (!m_incomingConfig)
            return nullptr;
        auto *incoming = new IncomingCall(m_incomingConfig, m_menuWindow);
        connect(incoming, &IncomingCall::answer, this, &CallScreen::answer);
        return adopt(incoming, callId);
    }
    case outcomingCall:
        return m_outcomingConfig ? adopt(new OutcomingCall(m_outcomingConfig, m_menuWindow), callId) : nullptr;
    case answeredCall: return makeAnsweredCall(m_answeredConfig, callId);
    case localConference: {
        if (!m_conferenceConfig)
            return nullptr;
        auto *conference = new ConferenceScreen(m_conferenceConfig, m_menuWindow);
        connect(conference, &ConferenceScreen::unHold, this, &CallScreen::unHold);
        return adopt(conference, callId);
    }
    default: return nullptr;
    }
}

// Returns the concrete type, unlike createCallScreen, because initAnsweredCallScreen still has to
// set the conference options on it.
AnsweredCall *CallScreen::makeAnsweredCall(MenuConfig::MenuScreen *config, int callId)
{
    if (!config) {
        ULOG_ERROR("%s(): Config not set", "initAnsweredCallScreen");
        return nullptr;
    }
    auto *screen = new AnsweredCall(config, m_menuWindow);
    connect(screen, &AnsweredCall::unHold, this, &CallScreen::unHold);
    adopt(screen, callId);
    return screen;
}

BaseCallScreen *CallScreen::adopt(BaseCallScreen *screen, int callId)
{
    CustomQWidget *areas[3] = {screen->getTopWidget(), screen->getMainWidget(), screen->getBottomWidget()};
    for (int i = 0; i < 3; ++i) {
        // A screen need not have all three areas; a missing one leaves its container without a
        // widget for that call.
        if (!areas[i])
            continue;
        // The containers hold the areas of all calls side by side, so each area starts hidden;
        // otherwise a newly added call would appear beside the one on display.
        areas[i]->setParent(m_containers[i]);
        m_containers[i]->layout()->addWidget(areas[i]);
        areas[i]->hide();
    }
    connect(screen, &BaseCallScreen::callEnded, this, &CallScreen::processCallTermination);
    screen->setCallId(callId);
    return screen;
}

void CallScreen::addIncomingCall(int callId)
{
    BacklightController &backlight = BacklightController::instance();
    // Comes before the screen is made, so an incoming call lights the display even when no screen
    // can be built for it.
    backlight.disable(backlight.activeBrightness());
    BaseCallScreen *screen = createCallScreen(incomingCall, callId);
    if (!screen)
        return;
    m_list.addScreen(callId, screen);
    // The directory's answers come back through the phonebook manager's signals.
    BaseDatabase *ldap = PhoneBookManager::instance().getLDAPDatabase();
    // Two lookups are started: one for the caller's number and one for the party named in the
    // call's diversion field.
    ldapLookupCaller(ldap, CallsManager::getInstance().getCallNumber(callId), true);
    ldapLookupCaller(ldap, CallsCacheList::getInstance().getCallField(callId, CallFieldDiversion), true);
}

void CallScreen::addOutcomingCall(int callId)
{
    BaseCallScreen *screen = createCallScreen(outcomingCall, callId);
    if (!screen)
        return;
    m_list.addScreen(callId, screen);
    // An outgoing call has just the dialled number to look up, and the last argument differs from
    // that of incoming calls.
    ldapLookupCaller(PhoneBookManager::instance().getLDAPDatabase(), CallsManager::getInstance().getCallNumber(callId),
                     false);
}

void CallScreen::initAnsweredCallScreen(MenuConfig::MenuScreen *config, int callId)
{
    // The replacement is built first: if that fails, the call keeps the screen it has.
    AnsweredCall *screen = makeAnsweredCall(config, callId);
    if (!screen)
        return;
    CallsManager &calls = CallsManager::getInstance();
    // A name the directory found while the call rang carries over.
    if (BaseCallScreen *old = m_list.getScreen(callId))
        screen->changeLDAPName(Contact(-1, old->ldapName(), old->displayedNumber(), 0));
    // The old screen has to live until its directory name and number are copied above, and has to
    // go before the new one is added under the same id.
    m_list.removeScreen(callId);
    if (!calls.isCallHolded(callId))
        m_list.setTalkingCallToHold(callId, true);
    const int account = calls.accountOfCall(callId);
    // The first match decides. A transfer target gets no conference even when its account allows
    // one, a call already in a conference is allowed without choosing a kind, and a remote
    // conference is preferred to a local one when the account has both enabled.
    if (callId == calls.getTransferTargetCallId()) {
        screen->setConferenceAllowed(false);
    } else if (calls.isCallInConference(callId)) {
        screen->setConferenceAllowed(true);
    } else if (RemoteConference::getInstance().isEnabled(account)) {
        screen->setConferenceAllowed(true);
        screen->setConferenceKind(AnsweredCall::remoteConference);
    } else if (LocalConference::getInstance().isEnabled(account)) {
        screen->setConferenceAllowed(true);
        screen->setConferenceKind(AnsweredCall::localConference);
    } else {
        screen->setConferenceAllowed(false);
    }
    m_list.addScreen(callId, screen);
}

void CallScreen::createLocalConferenceScreen(int firstCallId, int secondCallId)
{
    // The cast holds because this type yields either a ConferenceScreen or null.
    auto *screen = static_cast<ConferenceScreen *>(createCallScreen(localConference, firstCallId));
    if (!screen)
        return;
    screen->setSecondCallId(secondCallId);
    // The list key is the conference's own id, while the screen itself carries the ids of its two
    // calls. The split case removes the screen by the same key.
    m_list.addScreen(LocalConference::conferenceCallId(), screen);
}

void CallScreen::processLocalConference(LocalConference::Action action, std::vector<int> callIds)
{
    CallsManager &calls = CallsManager::getInstance();
    switch (action) {
    // The screens of the single calls give way to one conference screen. With fewer than two ids
    // none is made, and nextScreen picks from the calls that remain.
    case LocalConference::CREATE:
        ULOG_INFO("Create Local Conf screen");
        for (int id : callIds)
            m_list.removeScreen(id);
        if (callIds.size() >= 2)
            createLocalConferenceScreen(callIds[0], callIds[1]);
        break;
    case LocalConference::SPLIT:
        ULOG_INFO("Split Local Conf screen");
        // The conference screen goes first, then each remaining call gets a new answered screen,
        // as the earlier ones were removed when the conference was created.
        m_list.removeScreen(LocalConference::conferenceCallId());
        // Only the calls still there, and not hidden by a transfer, get their screens back.
        for (int id : callIds) {
            const int status = calls.getCallStatus(id);
            if (status == CallStatus::none || status == CallStatus::hidden)
                continue;
            if (BaseCallScreen *screen = makeAnsweredCall(m_answeredConfig, id))
                m_list.addScreen(id, screen);
        }
        break;
    case LocalConference::DESTROY:
        ULOG_INFO("Destroying local conferense");
        for (int id : callIds)
            calls.endCall(id);
        // Leaves without nextScreen: this case just ends the calls and does not touch m_list
        // itself.
        return;
    default: ULOG_INFO("Do nothing"); return;
    }
    nextScreen();
}

void CallScreen::removeCall(int callId)
{
    if (m_list.contains(callId))
        m_list.removeScreen(callId);
    CallsManager &calls = CallsManager::getInstance();
    // An id of -1 stands for no call and must not stop a transfer, even if one of the transfer ids
    // is -1 as well.
    if (callId != -1 && (callId == calls.getTransferCallId() || callId == calls.getTransferTargetCallId()))
        calls.stopTransfer();
}

void CallScreen::restoreCallScreens()
{
    CallsManager &calls = CallsManager::getInstance();
    Audio &audio = Audio::getInstance();
    for (const CallEntity &call : calls.getCalls()) {
        const int id = call.getCallId();
        // Calls that already have a screen are skipped, so running this again adds no second
        // screen for them.
        if (m_list.contains(id))
            continue;
        // A transfer under way keeps its calls on the display until its outcome.
        if (call.getHiddenCallType() == HiddenCallType::hidden)
            m_transferring.insert(id);
        // Any status other than ringing, talking or holded is treated as an outgoing call. A
        // ringing call selects no audio device, since it is not answered yet; the others select
        // one just when none is in use.
        const QString status = call.getStatus();
        if (status == "ringing") {
            addIncomingCall(id);
        } else if (status == "talking" || status == "holded") {
            initAnsweredCallScreen(m_answeredConfig, id);
            if (!audio.hasCallDevice())
                audio.selectCallDevice();
        } else {
            addOutcomingCall(id);
            if (!audio.hasCallDevice())
                audio.selectCallDevice();
        }
    }
}

void CallScreen::nextScreen()
{
    ScreenStack &stack = ScreenStack::instance();
    // The transfer screen is left first, so that the check below looks at the screen beneath it.
    if (stack.isTop("Transfer"))
        stack.exitScreen(nullptr);
    // A screen the user has opened over the calls is not disturbed by a change among them.
    if (!stack.isCallScreenOnTop()) {
        ULOG_DEBUG("%s(): ignore, current screen is not call screen", "nextScreen");
        return;
    }
    // With no call screen left to show, this screen leaves the stack.
    if (!m_list.showCurrentIfAny())
        stack.exitScreen(nullptr);
}

void CallScreen::setCurrentByCallId(int callId)
{
    m_list.setCurrentByCallId(callId);
}

int CallScreen::getCurrentCallId() const
{
    return m_list.getCurrentCallId();
}

bool CallScreen::isCallEnded(int callId) const
{
    const BaseCallScreen *screen = m_list.getScreen(callId);
    // A call without a screen counts as ended.
    return !screen || screen->isCallEnded();
}

int CallScreen::currentScreenType() const
{
    return m_list.currentScreenType();
}

void CallScreen::enter(ScreenMsg *message)
{
    BacklightController &backlight = BacklightController::instance();
    backlight.disable(backlight.activeBrightness());
    if (CallsManager::getInstance().getCallsCount() > 0) {
        if (m_list.getCurrentScreen()) {
            // The list takes over the message, so show is given null; passing the same message
            // twice would let it be freed twice.
            m_list.show(message);
            show(nullptr);
            return;
        }
        ULOG_WARNING("Active call count > 0 while current call screen is epmty!");
        delete message;
        // Calls exist but none is current, so nextScreen either finds one to show or leaves.
        nextScreen();
        return;
    }
    // The type is read before the message is deleted. Without calls, just a cascade close moves on
    // to nextScreen.
    const bool cascade = message && message->getType() == ScreenMsg::closeCascade;
    delete message;
    if (cascade)
        nextScreen();
}

void CallScreen::show(ScreenMsg *message)
{
    // The base class gets null because the message is still needed below, where each path either
    // deletes it or hands it to the list.
    BaseScreen::show(nullptr);
    const bool cascade = message && message->getType() == ScreenMsg::closeCascade;
    if (m_errorShown) {
        // Back from this screen's own error box.
        m_errorShown = false;
        delete message;
        if (cascade)
            nextScreen();
        return;
    }
    if (CallsManager::getInstance().getCallsCount() > 0) {
        m_list.show(message);
        return;
    }
    delete message;
    // The last call is gone, so there is nothing to return to here and the stack goes back to its
    // root.
    ScreenStack::instance().goToRoot();
}

void CallScreen::hide()
{
    // The function button columns belong to the window, not to the three containers, so the base
    // hide does not cover them. Either column may be null.
    if (m_menuWindow) {
        for (QWidget *column : {static_cast<QWidget *>(m_menuWindow->getFuncBtnWidgetLeft()),
                                static_cast<QWidget *>(m_menuWindow->getFuncBtnWidgetRight())})
            if (column)
                column->hide();
    }
    BaseScreen::hide();
}

void CallScreen::exit()
{
    // Releases the backlight held since enter. hide does not do this, so the display stays lit
    // while another screen covers a call.
    BacklightController::instance().enable();
    BaseScreen::hide();
}

void CallScreen::updateLanguage()
{
    BaseScreen::updateLanguage();
    // Goes through all calls, not just the one on display, so that switching to another call shows
    // the new language too.
    for (int id : m_list.getCallIds())
        if (BaseCallScreen *screen = m_list.getScreen(id))
            screen->updateLanguage();
}

void CallScreen::answer(int callId)
{
    CallsManager &calls = CallsManager::getInstance();
    // A returned call has to lose that mark before it is answered, so that it is treated as an
    // ordinary visible call from then on.
    if (calls.getHiddenCallType(callId) == HiddenCallType::returned) {
        ULOG_INFO("%s(): Call (callId: %d) is \"returned\", change HiddenCallType (\"returned\" -> \"notHidden\")",
                  "answer", callId);
        calls.setHiddenCallType(callId, HiddenCallType::notHidden);
    }
    // The tone stops before the answer is sent.
    Audio::getInstance().stopTone();
    ULOG_INFO("Answer the callId=%d", callId);
    CallsManager::answerCall(callId);
    if (m_menuWindow)
        m_menuWindow->updateCommands(kAccountCommands);
}

void CallScreen::unHold(int callId)
{
    // Serves the unHold signal of both answered and conference screens, which are connected when
    // they are made.
    m_list.setTalkingCallToHold(callId);
}

void CallScreen::actionAccount(int account)
{
    CallsManager &calls = CallsManager::getInstance();
    const int current = calls.getCurrentCallId();
    const int currentAccount = calls.getCallAccount(current);
    const int status = calls.getCallStatus(current);
    const int ringing = calls.getRingingCallId(account);
    // The cases are tried in order: answer the current call if it rings on this account, else show
    // another call ringing there, else do nothing while a call is being set up, else open dialling
    // on the account. With the current call ringing on account 1, the key of account 2 does not
    // answer it.
    if (status == CallStatus::ringing && currentAccount == account) {
        // The audio device is chosen before the call is answered.
        Audio::getInstance().selectCallDevice();
        if (CallScreen *screen = calls.getCallScreen())
            screen->answer(current);
    } else if (ringing >= 0) {
        ScreenStack::instance().setCurrentCall(ringing);
        m_list.showCurrentIfAny();
    } else if (calls.getOutgoingCallsCount(kAllAccounts) > 0) {
        ULOG_DEBUG("%s(): a call is being set up", "actionAccount");
    } else {
        // The account is switched before the dial screen opens, so that the screen starts with the
        // new account current.
        AccountManager::instance().changeCurrentAccount(account);
        ScreenStack::instance().enterDialNumber(nullptr);
    }
}

void CallScreen::actionBack()
{
    BaseCallScreen *screen = m_list.getCurrentScreen();
    // Back ends the call just when the current screen offers an end softkey; otherwise the key has
    // no effect.
    if (screen && screen->getSoftkeys()->softkeys().contains("buttonEndCall"))
        screen->actionEndCall();
}

void CallScreen::moveUp()
{
    // Up and down step between the calls' screens, not between rows of a list.
    m_list.previousScreen();
}

void CallScreen::moveDown()
{
    m_list.nextScreen();
}
