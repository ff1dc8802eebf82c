// Call-screen list: stepping through the calls' screens and repairing the current entry.
#include "calls/CallScreenList.h"

#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "menumanager/screens/ScreenMsg.h"

namespace {
// Keeps one screen per call and decides which of them is on display and gets the keys. m_ids holds
// the order, m_index the current entry in it, m_screens the screen of each id, and m_current the
// screen last entered or shown. Changing the entry and changing the display are separate steps:
// stepping moves m_index, tells the calls manager and then shows the screen. Most keys go to
// m_current, so they do nothing until a screen has been entered or shown.
const char kLogSource[] = "calls/CallScreenList";
const int kAccountCommands = 3;

// Returns the bytes by value; in a log call the temporary lives until the full expression ends, so
// constData() must not be kept beyond it.
QByteArray nameOf(const BaseScreen *screen)
{
    return screen->getName().toUtf8();
}
}  // namespace

CallScreenList::CallScreenList(QWidget *owner) : m_owner(owner)
{
}

CallScreenList::~CallScreenList()
{
    // Deleted directly, unlike the deferred deletion used while the list is alive.
    for (BaseCallScreen *screen : m_screens)
        delete screen;
}

BaseCallScreen *CallScreenList::getCurrentScreen() const
{
    if (m_index < 0 || m_index >= m_ids.size())
        return nullptr;
    // Null also when the id was added by setCurrentCallId() alone, without a screen.
    return getScreen(m_ids[m_index]);
}

int CallScreenList::getCurrentCallId() const
{
    if (m_index < 0 || m_ids.isEmpty() || m_index >= m_ids.size()) {
        ULOG_ERROR("Call screen list is empty");
        return -1;
    }
    return m_ids[m_index];
}

BaseCallScreen *CallScreenList::getTalkingScreen() const
{
    // Asks for account -1, so a talking call of any account will do; it need not be the current
    // entry.
    return getScreen(CallsManager::getInstance().getTalkingCallId(-1));
}

int CallScreenList::currentScreenType() const
{
    BaseCallScreen *screen = getCurrentScreen();
    return screen ? screen->getType() : BaseScreen::noType;
}

void CallScreenList::tellCallsManager() const
{
    // Needs a non-empty m_ids and an m_index within it, as nothing is checked here.
    CallsManager::getInstance().setCurrentCallId(m_ids[m_index]);
}

void CallScreenList::setCurrentCallId(int callId)
{
    // An unknown id is appended, so this can grow the list before any screen exists for it;
    // setCurrentByCallId() leaves the list as it is.
    if (!m_ids.contains(callId))
        m_ids.append(callId);
    m_index = m_ids.indexOf(callId);
    tellCallsManager();
}

void CallScreenList::setCurrentByCallId(int callId)
{
    const int current = m_ids.isEmpty() || m_index < 0 || m_index >= m_ids.size() ? -1 : m_ids[m_index];
    ULOG_DEBUG("Current index=%d, callId=%d. Try to set current screen by callId=%d", m_index, current, callId);
    if (m_ids.contains(callId))
        m_index = m_ids.indexOf(callId);
    // Runs for an unknown callId too: the entry then stays where it was and the calls manager is
    // told that one again.
    if (!m_ids.isEmpty() && m_index >= 0 && m_index < m_ids.size())
        tellCallsManager();
}

void CallScreenList::addScreen(int callId, BaseCallScreen *screen)
{
    // Must come before enterScreen(), which works out the screen's position from m_index and
    // m_ids.
    setCurrentCallId(callId);
    if (BaseCallScreen *old = m_screens.value(callId, nullptr)) {
        ULOG_ERROR("%s(): Screen with callId=%d already exists", "addScreen", callId);
        // The list owns what it holds: the replaced screen goes too.
        if (old != screen) {
            // Cleared so that enterScreen() below does not hide a screen that is about to be
            // deleted.
            if (old == m_current)
                m_current = nullptr;
            old->deleteLater();
        }
    }
    m_screens[callId] = screen;
    enterScreen(screen);
}

// Forgets the call but does not delete its screen or touch m_current; removeScreen() does both
// through deleteScreen().
void CallScreenList::removeCall(int callId)
{
    if (m_ids.isEmpty())
        return;
    // Taken before the removal, because afterwards m_index may be past the end or name another
    // call.
    const int prev = m_index >= 0 && m_index < m_ids.size() ? m_ids[m_index] : -1;
    const int count = m_ids.removeAll(callId);
    ULOG_DEBUG("Removed callId=%d count=%d", callId, count);
    m_screens.remove(callId);
    if (m_ids.isEmpty()) {
        ULOG_DEBUG("CallID size: %d; ScreensSize: %d", 0, static_cast<int>(m_screens.size()));
        m_index = 0;
        return;
    }
    if (m_index >= m_ids.size()) {
        ULOG_DEBUG("Current size=%d. Prev index=%d callId=%d. Try to fix index", static_cast<int>(m_ids.size()),
                   m_index, prev);
        // With ids 5, 7, 9 and index 2, removing 5 leaves 7, 9 and call 9 is found again at index
        // 1. Removing 9 itself leaves nothing to find, so the first call, index 0, becomes
        // current.
        m_index = prev != callId ? std::max(0, static_cast<int>(m_ids.indexOf(prev))) : 0;
        ULOG_DEBUG("Fixed index=%d callId=%d", m_index, m_ids[m_index]);
        tellCallsManager();
        return;
    }
    // The same index now names the call that followed the first removed entry; the calls
    // manager follows the list's current call.
    if (count > 0)
        tellCallsManager();
}

void CallScreenList::removeScreen(int callId)
{
    // Fetched first, since removeCall() drops the map entry through which the screen is found.
    BaseCallScreen *screen = getScreen(callId);
    removeCall(callId);
    if (screen)
        deleteScreen(screen);
}

void CallScreenList::hideScreen()
{
    if (!m_current)
        return;
    ULOG_INFO("Hide screen: %s", nameOf(m_current).constData());
    m_current->hide();
}

void CallScreenList::enterScreen(BaseCallScreen *screen)
{
    // Hides the old screen while m_current still points to it.
    hideScreen();
    // The counter starts at one: index 2 of 3 calls is shown as 3 of 3.
    screen->setCallCounter(m_index + 1, m_ids.size());
    m_current = screen;
    m_current->enter(nullptr);
    ULOG_INFO("Enter to screen: %s", nameOf(m_current).constData());
}

void CallScreenList::deleteScreen(BaseCallScreen *screen)
{
    if (screen == m_current) {
        ULOG_INFO("Remove screen: %s", nameOf(screen).constData());
        // Only the screen on display is told to exit. m_current is then cleared so that no later
        // key or hide reaches a deleted screen.
        screen->exit();
        m_current = nullptr;
    }
    // Deferred, so a screen whose own key handler led here still exists until control returns to
    // the event loop.
    screen->deleteLater();
}

void CallScreenList::show(ScreenMsg *message)
{
    if (!m_current)
        m_current = getCurrentScreen();
    if (!m_current) {
        // The message is given up by the caller in either case, so without a screen to take it, it
        // is deleted here.
        delete message;
        return;
    }
    m_current->show(message);
    m_current->setCallCounter(m_index + 1, m_ids.size());
}

void CallScreenList::showCurrentScreen()
{
    hideScreen();
    ULOG_DEBUG("index=%d; callId=%d", m_index, getCurrentCallId());
    // May become null when the current id has no screen; keys passed to m_current then return
    // false.
    m_current = getCurrentScreen();
    if (!m_current) {
        ULOG_ERROR("Call screen not found!");
        return;
    }
    m_current->setCallCounter(m_index + 1, m_ids.size());
    m_current->show(nullptr);
    ULOG_INFO("Show screen: %s", nameOf(m_current).constData());
}

bool CallScreenList::showCurrentIfAny()
{
    if (m_ids.isEmpty())
        return false;
    showCurrentScreen();
    return true;
}

void CallScreenList::previousScreen()
{
    if (m_ids.isEmpty())
        return;
    ULOG_DEBUG("index=%d; callId=%d", m_index, getCurrentCallId());
    // Wraps around: with 3 calls, index 0 goes to 2.
    m_index = m_index <= 0 ? m_ids.size() - 1 : m_index - 1;
    tellCallsManager();
    showCurrentScreen();
}

void CallScreenList::nextScreen()
{
    if (m_ids.isEmpty())
        return;
    ULOG_DEBUG("index=%d; callId=%d", m_index, getCurrentCallId());
    // Wraps the other way: with 3 calls, index 2 goes to 0.
    m_index = m_index >= m_ids.size() - 1 ? 0 : m_index + 1;
    tellCallsManager();
    showCurrentScreen();
}

void CallScreenList::setTalkingCallToHold(int exceptCallId)
{
    setTalkingCallToHold(exceptCallId, false);
}

void CallScreenList::setTalkingCallToHold(int exceptCallId, bool endDialling)
{
    CallsManager &calls = CallsManager::getInstance();
    // Walks a copy, so a hold or an ended call that changes m_ids cannot upset the loop.
    for (int id : QVector<int>(m_ids)) {
        if (id == exceptCallId)
            continue;
        const int status = calls.getCallStatus(id);
        // The local conference's entry counts as talking while not all its calls are held;
        // its screen's hold key holds them both.
        const bool conferenceUp =
            id == LocalConference::conferenceCallId() && !LocalConference::getInstance().areAllCallsHolded();
        // Holding goes through the call's own screen, so a talking call without a screen is only
        // logged and stays as it is.
        if (status == CallStatus::talking || conferenceUp) {
            if (BaseCallScreen *screen = getScreen(id))
                screen->actionHold();
            else
                ULOG_ERROR("%s(): Screen is null", "setTalkingCallToHold");
            // The account keys show the line's new state.
            if (auto *window = qobject_cast<MenuWindow *>(m_owner))
                window->updateCommands(kAccountCommands);
        } else if (endDialling && calls.getCallDirection(id) == "outgoing" && status != CallStatus::holded) {
            // Reached by outgoing calls that are neither talking nor held, such as trying or
            // ringback. Incoming ringing calls are left alone.
            calls.endCall(id);
        }
    }
}

bool CallScreenList::actionConference()
{
    if (!m_current)
        return false;
    const int type = m_current->getType();
    // Other screen types ignore the key, and false tells the caller it was not used.
    if (type == BaseScreen::incomingCall || type == BaseScreen::answeredCall || type == BaseScreen::localConference) {
        m_current->actionConference();
        return true;
    }
    ULOG_DEBUG("%s() ignore", "actionConference");
    return false;
}

namespace {
// A key action of the current screen; false without one.
template <typename... Args>
bool forward(BaseCallScreen *screen, void (BaseScreen::*action)(Args...), Args... args)
{
    // True means only that the action was passed on: these actions return nothing, so their
    // outcome is not known here.
    if (!screen)
        return false;
    (screen->*action)(args...);
    return true;
}
}  // namespace

bool CallScreenList::pressDigit(char digit) { return forward<char>(m_current, &BaseScreen::pressDigit, digit); }
bool CallScreenList::onSoftkeyClicked(int key) { return forward<int>(m_current, &BaseScreen::onSoftkeyClicked, key); }
bool CallScreenList::actionOffhook(BaseScreen *dialNumber) { return m_current && m_current->actionOffhook(dialNumber); }
bool CallScreenList::actionOnhook()
{
    // The talking call comes before the screen on display: if the user has stepped to a held call
    // while another is talking, hanging up acts on the talking one.
    BaseCallScreen *screen = getTalkingScreen();
    if (!screen)
        screen = m_current;
    return !screen || screen->actionOnhook();
}
bool CallScreenList::actionSpeaker(BaseScreen *dialNumber) { return m_current && m_current->actionSpeaker(dialNumber); }
bool CallScreenList::actionHeadset(BaseScreen *dialNumber) { return m_current && m_current->actionHeadset(dialNumber); }
bool CallScreenList::actionMute() { return forward(m_current, &BaseScreen::actionMute); }
bool CallScreenList::actionTransfer() { return forward(m_current, &BaseScreen::actionTransfer); }
bool CallScreenList::actionHold() { return forward(m_current, &BaseScreen::actionHold); }
bool CallScreenList::actionOk() { return forward(m_current, &BaseScreen::actionOk); }
bool CallScreenList::actionGroupListening() { return forward(m_current, &BaseScreen::actionGroupListening); }
bool CallScreenList::actionAnswerCall() { return m_current && m_current->actionAnswerCall(); }
