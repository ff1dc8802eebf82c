// Screen stack roads.
#include "menumanager/ScreenStack.h"

#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/screens/BaseScreen.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/ScreenMsg.h"

namespace {
// Keeps a list of screens, bottom first, and moves between them by hiding, pushing, popping and
// showing. Pushing first removes an older screen of the same name with all above it, so names stay
// unique in the list. Ordinary screens that leave are deleted later through the event loop, while
// registered persistent ones stay alive for reuse. The roads to the dial and call screens unwind
// the list to a fitting screen before they enter.
const char kLogSource[] = "menumanager/ScreenStack";
// In milliseconds. Applies to errors shown by localisation key; a caller that builds its own
// message sets its own time.
const int kErrorShowMs = 3000;

// Returns the bytes by value, so constData() in a log call stays valid until that statement ends.
// screen must not be null.
QByteArray nameOf(const BaseScreen *screen)
{
    return screen->getName().toUtf8();
}
}  // namespace

ScreenStack &ScreenStack::instance()
{
    static ScreenStack *stack = new ScreenStack;
    return *stack;
}

BaseScreen *ScreenStack::top() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last();
}

bool ScreenStack::contains(const QString &name) const
{
    for (BaseScreen *s : m_stack)
        if (s->getName() == name)
            return true;
    return false;
}

bool ScreenStack::isTop(const QString &name) const
{
    return top() && top()->getName() == name;
}

bool ScreenStack::isRootOnTop() const
{
    // The test of m_root matters: with an empty stack and no root set, both sides would be null
    // and compare equal. The three checks below do the same for their screens.
    return m_root && top() == m_root;
}

bool ScreenStack::isCallScreenOnTop() const
{
    return m_callScreen && top() == m_callScreen;
}

bool ScreenStack::isDialNumberOnTop() const
{
    return m_dialNumber && top() == m_dialNumber;
}

bool ScreenStack::isBLFPickupOnTop() const
{
    return m_blfPickup && top() == m_blfPickup;
}

bool ScreenStack::isIncomingCallOnTop() const
{
    // The first test also proves that m_callScreen is not null, so the order must stay.
    return isCallScreenOnTop() && m_callScreen->currentScreenType() == BaseScreen::incomingCall;
}

bool ScreenStack::isAnsweredCallOnTop() const
{
    return isCallScreenOnTop() && m_callScreen->currentScreenType() == BaseScreen::answeredCall;
}

void ScreenStack::setCallScreen(CallScreen *screen)
{
    m_callScreen = screen;
}

bool ScreenStack::isPersistent(const BaseScreen *screen) const
{
    // Knows only the screens registered through the setters. A persistent screen that was not
    // registered would be deleted like an ordinary one when it leaves the stack.
    return screen == m_root || screen == m_callScreen || screen == m_dialNumber || screen == m_error ||
           screen == m_blfPickup;
}

void ScreenStack::drop(BaseScreen *screen)
{
    if (isPersistent(screen) || m_dropped.contains(screen))
        return;
    m_dropped.insert(screen);
    // The entry must go once the object is gone, because a new screen could get the same address
    // and would be skipped as dropped. The lambda uses the pointer only as a key.
    connect(screen, &QObject::destroyed, this, [this, screen] { m_dropped.remove(screen); });
    // Deferred: the screen may be the caller of the operation that drops it.
    screen->deleteLater();
}

void ScreenStack::forEach(const std::function<bool(BaseScreen *)> &fn)
{
    if (!fn)
        throw std::bad_function_call();
    // fn may push or pop, which would upset a loop over m_stack itself. A persistent screen popped
    // meanwhile is still visited, since drop() does not record it.
    const QList<BaseScreen *> snapshot = m_stack;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (m_dropped.contains(*it))
            continue;
        if (fn(*it))
            return;
    }
}

void ScreenStack::updateLanguage()
{
    const QList<BaseScreen *> snapshot = m_stack;
    for (BaseScreen *s : snapshot)
        if (!m_dropped.contains(s))
            s->updateLanguage();
}

// Takes off the lowest screen of that name and everything above it. With Root, A, B, C on the
// stack, removing A leaves only Root.
void ScreenStack::removeByName(const QString &name)
{
    int found = -1;
    for (int i = 0; i < m_stack.size(); i++) {
        if (m_stack[i]->getName() == name) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    // Not told: no exit or hide.
    while (m_stack.size() > found)
        drop(m_stack.takeLast());
}

void ScreenStack::push(BaseScreen *screen)
{
    removeByName(screen->getName());
    m_stack.append(screen);
}

void ScreenStack::pop()
{
    if (m_stack.isEmpty())
        return;
    ULOG_INFO("Exit from screen: %s", nameOf(top()).constData());
    // Sent before the root test, so a refused exit from the root also hides the volume widget.
    emit hideVolumeWidget();
    if (isRootOnTop()) {
        ULOG_ERROR("Exit from root state!");
        return;
    }
    // Taken off before exit() runs, so code called from there already sees the stack without this
    // screen.
    BaseScreen *screen = m_stack.takeLast();
    screen->exit();
    drop(screen);
}

void ScreenStack::hideTop()
{
    if (m_stack.isEmpty())
        return;
    ULOG_INFO("Hide screen: %s", nameOf(top()).constData());
    top()->hide();
    emit hideVolumeWidget();
}

void ScreenStack::goToRoot()
{
    if (!m_root || isRootOnTop())
        return;
    // pop() leaves the root in place, so the loop has to test for it or it would not end. If the
    // root is not in the stack, all screens go and nothing is shown.
    while (!m_stack.isEmpty() && !isRootOnTop())
        pop();
    if (isRootOnTop()) {
        m_root->show(nullptr);
        ULOG_INFO("Enter to screen: %s", nameOf(m_root).constData());
    }
}

void ScreenStack::showScreen(BaseScreen *screen, ScreenMsg *message)
{
    if (!screen) {
        ULOG_ERROR("Screen is null!");
        delete message;
        return;
    }
    // The old top must be hidden before push(), which changes the top and may drop the old one.
    hideTop();
    push(screen);
    screen->show(message);
    ULOG_INFO("Enter to screen: %s", nameOf(screen).constData());
}

void ScreenStack::enterOnTop(BaseScreen *screen, ScreenMsg *message, bool hide)
{
    if (!screen) {
        ULOG_ERROR("Screen is null!");
        delete message;
        return;
    }
    // These two screens have their own roads, which hide and push for themselves, so they branch
    // off before anything is changed here.
    if (m_dialNumber && screen == m_dialNumber) {
        enterDialNumber(message);
        return;
    }
    if (m_callScreen && screen == m_callScreen) {
        enterCallScreen(-1, message);
        return;
    }
    if (hide)
        hideTop();
    push(screen);
    screen->enter(message);
    ULOG_INFO("Enter to screen: %s", nameOf(screen).constData());
}

void ScreenStack::enterScreen(BaseScreen *screen, ScreenMsg *message)
{
    enterOnTop(screen, message, true);
}

void ScreenStack::replaceScreen(BaseScreen *screen, ScreenMsg *message)
{
    pop();
    // No hiding here: pop() has already called exit() on the replaced screen.
    enterOnTop(screen, message, false);
}

bool ScreenStack::hasVisibleCall() const
{
    return CallsManager::getInstance().getCallsCount() > 0;
}

void ScreenStack::exitScreen(ScreenMsg *message)
{
    BaseScreen *t = top();
    if (!t) {
        delete message;
        return;
    }
    // These screens go back to the call when there is one. Otherwise a second pop also removes the
    // screen beneath: Root, Call, Transfer without calls ends at Root. With Root and the dial
    // screen, the second pop is refused at the root, which is then shown.
    if (t == m_dialNumber || t->getName() == "Forward" || t->getName() == "Transfer") {
        pop();
        if (hasVisibleCall()) {
            enterCallScreen(-1, message);
            return;
        }
        pop();
    } else {
        pop();
    }
    if (!top()) {
        delete message;
        return;
    }
    top()->show(message);
    ULOG_INFO("Show screen: %s", nameOf(top()).constData());
}

void ScreenStack::showError(ScreenMsg *message)
{
    if (!m_error) {
        delete message;
        return;
    }
    // The error screen is reused: if it is already on the stack, push() moves it to the top with
    // the new message instead of stacking a second one.
    showScreen(m_error, message);
}

void ScreenStack::showError(const std::string &key, const std::string &fallback)
{
    const std::string text = Localization::instance().text(key, fallback);
    showError(new ErrorMessage(QString::fromStdString(text), kErrorShowMs));
}

void ScreenStack::showInternalError()
{
    showError("loc.mInternalError", "Internal error");
}

void ScreenStack::showLocalisedError(const std::string &key)
{
    if (const std::string *text = Localization::instance().value(key))
        showError(new ErrorMessage(QString::fromStdString(*text), kErrorShowMs));
}

void ScreenStack::showBLFPickup(ScreenMsg *message)
{
    if (!m_blfPickup) {
        delete message;
        return;
    }
    showScreen(m_blfPickup, message);
}

void ScreenStack::enterDialNumber(ScreenMsg *message)
{
    if (!m_dialNumber || !m_root) {
        delete message;
        return;
    }
    // Each round either returns or pops one screen. Root, Menu, Settings loses Settings and Menu,
    // then gets the dial screen on top of Root. A call screen without calls is popped as well.
    for (;;) {
        // Unwinding stops at the root; a stack without it has nothing to unwind to.
        if (m_stack.isEmpty()) {
            delete message;
            return;
        }
        if (isRootOnTop() || (isCallScreenOnTop() && hasVisibleCall())) {
            hideTop();
            push(m_dialNumber);
            m_dialNumber->enter(message);
            ULOG_INFO("Enter to screen: %s", nameOf(m_dialNumber).constData());
            return;
        }
        if (isDialNumberOnTop() || isTop("Transfer")) {
            top()->show(nullptr);
            delete message;
            return;
        }
        pop();
    }
}

void ScreenStack::enterCallScreen(int callId, ScreenMsg *message)
{
    if (!m_root) {
        delete message;
        return;
    }
    const QString direction = CallsManager::getInstance().getCallDirection(callId);
    for (;;) {
        if (m_stack.isEmpty()) {
            delete message;
            return;
        }
        if (isRootOnTop()) {
            hideTop();
            // Without a call the root stays on top and receives the message itself.
            if (m_callScreen && hasVisibleCall())
                push(m_callScreen);
            top()->enter(message);
            ULOG_INFO("Enter to screen: %s", nameOf(top()).constData());
            return;
        }
        // An incoming call does not take the dial screen away. With callId -1 this test fails, so
        // the dial screen is popped.
        if (isDialNumberOnTop() && callId != -1 && direction == "incoming") {
            top()->show(nullptr);
            delete message;
            return;
        }
        if (isCallScreenOnTop()) {
            top()->show(nullptr);
            delete message;
            return;
        }
        pop();
    }
}

void ScreenStack::switchToCall(int callId, ScreenMsg *message)
{
    CallsManager::getInstance().holdAllCalls();
    if (m_callScreen)
        m_callScreen->addOutcomingCall(callId);
    // Runs even without a call screen. As the id is not -1, a dial screen on top stays only if the
    // call's direction is "incoming".
    enterCallScreen(callId, message);
}

void ScreenStack::setCurrentCall(int callId)
{
    if (m_callScreen)
        m_callScreen->setCurrentByCallId(callId);
}

void ScreenStack::reset()
{
    // Must run before the pointers below are cleared, because drop() compares with them to spare
    // the persistent screens.
    for (BaseScreen *s : m_stack)
        drop(s);
    m_stack.clear();
    m_root = nullptr;
    m_callScreen = nullptr;
    m_dialNumber = nullptr;
    m_error = nullptr;
    m_blfPickup = nullptr;
}
