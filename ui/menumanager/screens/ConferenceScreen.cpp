// Local conference screen.
#include "menumanager/screens/ConferenceScreen.h"

#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "log/Log.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/screens/AnsweredCall.h"

namespace {
// Shows two calls joined in a local conference as one call screen, with a shared state and timer
// between the two names. The first call is the one the base class handles; the second is kept in
// m_secondCallId and shown by m_second. enter() begins the conference display and goes on to
// show(), while hide() and show() alone leave the timer running. Holding and ending act on
// LocalConference as a whole and not on the single calls.
const char kLogSource[] = "menumanager/screens/ConferenceScreen";
const int kAllAccounts = -1;

// Falls back to the call's number when no contact name is known.
QString nameOf(int callId)
{
    CallsManager &calls = CallsManager::getInstance();
    const CallEntity call = calls.getCall(callId);
    const QString name = calls.getContactName(call);
    return name.isEmpty() ? call.getNumber() : name;
}
}  // namespace

ConferenceScreen::ConferenceScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCallScreen(config, window), m_second(new CallWidget), m_middle(new CWMiddleAnsweredCall), m_dtmf(new CWDialNumber)
{
    callLine()->setObjectName("LocalConference");
    header()->addRightWidget(new CWConference);
    callLine()->addWidget(m_second);
    callLine()->addWidget(m_middle);
    callLine()->addWidget(m_dtmf);
    m_dtmf->hide();
}

// Only empty names are filled in, so a name set from the phone book is not overwritten when show()
// runs again.
void ConferenceScreen::updateCallNames()
{
    if (displayedName().isEmpty())
        setDisplayedName(nameOf(getCallId()));
    if (m_second->name().isEmpty())
        m_second->setName(nameOf(m_secondCallId));
}

void ConferenceScreen::enter(ScreenMsg *message)
{
    // State and start time are set here and not in show(), so showing the screen again does not
    // restart the timer.
    m_middle->setState(AnsweredCall::stateActive);
    m_middle->setStartTime(CWTimerLabel::base());
    show(message);
}

void ConferenceScreen::show(ScreenMsg *message)
{
    updateCallNames();
    updateSoftkeys();
    BaseCallScreen::show(message);
    m_second->show();
}

void ConferenceScreen::exit()
{
    // The dialled digits are cleared along with the line, so that they do not turn up again later.
    m_dtmf->setText(QString());
    m_dtmf->hide();
    m_middle->stopTimer();
    Screen::exit();
}

void ConferenceScreen::hide()
{
    m_second->hide();
    BaseCallScreen::hide();
}

void ConferenceScreen::actionEndCall()
{
    ULOG_DEBUG("End conference calls:  call1 = %d, call2 = %d", getCallId(), m_secondCallId);
    // The request is noted even if the call has already ended; in that case nothing is destroyed
    // and no response timer is started.
    setEndRequested();
    if (isCallEnded())
        return;
    // The calls end when the conference reports its destruction.
    LocalConference::getInstance().destroy();
    // Covers the case that no report comes: responseTimeout() then takes over.
    startResponseTimer(responseTime());
}

bool ConferenceScreen::actionOffhook(BaseScreen *)
{
    return talkingOffhook();
}

bool ConferenceScreen::actionOnhook()
{
    return talkingOnhook();
}

bool ConferenceScreen::actionSpeaker(BaseScreen *)
{
    return talkingSpeaker();
}

bool ConferenceScreen::actionHeadset(BaseScreen *)
{
    return talkingHeadset();
}

void ConferenceScreen::actionGroupListening()
{
    swapGroupListening();
}

void ConferenceScreen::pressDigit(char digit)
{
    // A digit that dialKeyIntoCall() does not take is passed on to postDialKey().
    if (!dialKeyIntoCall(digit, m_dtmf))
        postDialKey(digit);
}

void ConferenceScreen::responseTimeout()
{
    ULOG_INFO("Conference screen, timer expired");
    BaseCallScreen::responseTimeout();
}

void ConferenceScreen::changeNameFromPhoneBook(Contact contact)
{
    CallsManager &calls = CallsManager::getInstance();
    const QString name = contact.getName();
    // The second call is matched by number here, and the contact then goes to the base class in
    // either case. Quotes are removed only for the display, so "Ann" Lee in quotes is shown
    // without them while the call keeps the name as given.
    if (!name.isEmpty() && calls.getCallNumber(m_secondCallId) == contact.getFirstNumber()) {
        QString shown = name;
        shown.remove('"');
        m_second->setName(shown);
        calls.setContactName(m_secondCallId, name);
    }
    BaseCallScreen::changeNameFromPhoneBook(contact);
}

void ConferenceScreen::actionHold()
{
    LocalConference::getInstance().holdUnhold();
    // The flag is flipped along with each holdUnhold() and not read back from the conference, so
    // the two statements belong together. The softkeys are updated last because they depend on it.
    m_conferenceHeld = !m_conferenceHeld;
    if (m_conferenceHeld) {
        ULOG_DEBUG("Conference set Hold");
        m_middle->setState(AnsweredCall::stateHeld);
    } else {
        ULOG_DEBUG("Conference set Unhold");
        m_middle->setState(AnsweredCall::stateActive);
        // Sent only when the hold is released, with the id of the conference and not of either
        // call.
        emit unHold(LocalConference::conferenceCallId());
    }
    updateSoftkeys();
}

void ConferenceScreen::updateSoftkeys()
{
    const bool dialling = CallsManager::getInstance().getOutgoingCallsCount(kAllAccounts) != 0;
    setSoftkey(1, m_conferenceHeld ? "buttonUnHold" : "buttonHold");
    // Dialling another number is offered only while the conference is held and no outgoing call
    // exists.
    setSoftkey(2, m_conferenceHeld && !dialling ? "buttonGotoDialNumber" : QString());
}

void ConferenceScreen::actionConference()
{
    // With a conference in place this key ends it; otherwise it does nothing.
    if (LocalConference::getInstance().isCreated())
        actionEndCall();
}

void ConferenceScreen::actionForwardCall(QString)
{
    ULOG_INFO("Conference can't be forwarded");
}
