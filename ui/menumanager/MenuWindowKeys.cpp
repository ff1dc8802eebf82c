// The main window's key routing: digits, named keys, the hook switch and the test chord.
#include <QCoreApplication>
#include <QKeyEvent>

#include "audio/Audio.h"
#include "log/Log.h"
#include "menumanager/BacklightController.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/PassedKeyEvent.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/MWIController.h"
#include "menumanager/screens/BaseScreen.h"
#include "menumanager/screens/RootState.h"
#include "tests/TestManager.h"

namespace {
const char kLogSource[] = "menumanager/MenuWindow";
// The test chord: '1', '9' and '*' held at once, three corners of the keypad that no
// dialling presses together.
const int kChordKeys[3] = {Qt::Key_1, Qt::Key_9, Qt::Key_Asterisk};
const int kHookOn = Qt::Key_O;

// '0'-'9', '*' or '#'; 0 for any other key.
char dialCharacter(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_QuoteLeft)
        return '#';
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() >= 256)
        return 0;
    const char c = static_cast<char>(text.at(0).unicode());
    return (c >= '0' && c <= '9') || c == '*' || c == '#' ? c : 0;
}

QString topName()
{
    BaseScreen *top = ScreenStack::instance().top();
    return top ? top->getName() : QString();
}

void offer(bool (BaseScreen::*operation)())
{
    ScreenStack::instance().forEach([operation](BaseScreen *screen) { return (screen->*operation)(); });
}

// The audio keys that may start a call take the dial-number screen to open.
void offer(bool (BaseScreen::*operation)(BaseScreen *))
{
    BaseScreen *dialNumber = ScreenStack::instance().dialNumber();
    ScreenStack::instance().forEach([operation, dialNumber](BaseScreen *screen) { return (screen->*operation)(dialNumber); });
}

// Key activity: the backlight and the idle screen's saver start their countdowns anew.
void wakeUpOnKey()
{
    BacklightController::instance().wakeUp();
    if (auto *root = dynamic_cast<RootState *>(ScreenStack::instance().root()))
        root->restartScreenSaver();
}

// The top screen's action; nothing when the stack is empty.
void onTop(void (BaseScreen::*operation)())
{
    if (BaseScreen *top = ScreenStack::instance().top())
        (top->*operation)();
}
}  // namespace

bool MenuWindow::ignoredOnTop(const char *function) const
{
    const QString name = topName();
    if (name != "UpgradeFW" && name != "Rebooting")
        return false;
    ULOG_DEBUG("[Screen: %s] Ignore %s()", qPrintable(name), function);
    return true;
}

void MenuWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    // A posted key (the control tool's) goes where the display's would: to the row that holds
    // the keyboard. What that row passes on comes back here and is handled below.
    QWidget *grabber = QWidget::keyboardGrabber();
    if (!event->spontaneous() && grabber && grabber != this && !m_forwardingKey && !dynamic_cast<PassedKeyEvent *>(event)) {
        m_forwardingKey = true;
        QCoreApplication::sendEvent(grabber, event);
        m_forwardingKey = false;
        return;
    }
    wakeUpOnKey();
    if (ignoredOnTop("keyPressEvent"))
        return;
    ScreenStack &stack = ScreenStack::instance();
    if (stack.isTop("TestState") && m_testManager) {
        m_testManager->keyPressEvent(event);
        return;
    }
    ULOG_DEBUG("[Screen: %s] Key Press: %s", qPrintable(topName()), qPrintable(getKeyEventName(event)));
    if (checkTestChord(event, true))
        return;

    if (char digit = dialCharacter(event)) {
        if (stack.isRootOnTop()) {
            Audio::getInstance().selectCallDevice();
            stack.enterDialNumber(nullptr);
        }
        if (BaseScreen *top = stack.top())
            top->pressDigit(digit);
        return;
    }

    const int key = event->key();
    switch (key) {
    case Qt::Key_A: onTop(&BaseScreen::actionHold); break;
    case Qt::Key_C: onTop(&BaseScreen::actionConference); break;
    case Qt::Key_E: pressFunctionKey(13); break;
    case Qt::Key_H: offer(&BaseScreen::actionHeadset); break;
    case Qt::Key_M:
        if (!stack.isBLFPickupOnTop())
            stack.showScreen(ScreenFactory::instance().create("Messages"), nullptr);
        break;
    case Qt::Key_O: offer(&BaseScreen::actionOnhook); break;
    case Qt::Key_R: onTop(&BaseScreen::actionRedial); break;
    case Qt::Key_S: offer(&BaseScreen::actionSpeaker); break;
    case Qt::Key_T: onTop(&BaseScreen::actionTransfer); break;
    case Qt::Key_W: pressFunctionKey(12); break;
    case Qt::Key_Escape: onTop(&BaseScreen::actionBack); break;
    case Qt::Key_Return: onTop(&BaseScreen::actionOk); break;
    case Qt::Key_Left: onTop(&BaseScreen::moveLeft); break;
    case Qt::Key_Up: onTop(&BaseScreen::moveUp); break;
    case Qt::Key_Right: onTop(&BaseScreen::moveRight); break;
    case Qt::Key_Down: onTop(&BaseScreen::moveDown); break;
    case Qt::Key_VolumeDown:
        if (BaseScreen *top = stack.top())
            top->actionDecreaseVolume(m_volume);
        break;
    case Qt::Key_VolumeUp:
        if (BaseScreen *top = stack.top())
            top->actionIncreaseVolume(m_volume);
        break;
    case Qt::Key_VolumeMute:
    case Qt::Key_MicMute: onTop(&BaseScreen::actionMute); break;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F4) {
            if (BaseScreen *top = stack.top())
                top->onSoftkeyClicked(key);
        } else if (key >= Qt::Key_F5 && key <= Qt::Key_F12) {
            pressFunctionKey(4 + key - Qt::Key_F5);
        } else {
            ULOG_ERROR("Unknown Key Code: %d", key);
        }
        break;
    }
}

void MenuWindow::keyReleaseEvent(QKeyEvent *event)
{
    // A held hook key repeats its release too; lifting the handset once is enough.
    if (event->isAutoRepeat())
        return;
    wakeUpOnKey();
    if (ignoredOnTop("keyReleaseEvent"))
        return;
    if (ScreenStack::instance().isTop("TestState") && m_testManager) {
        m_testManager->keyReleaseEvent(event);
        return;
    }
    ULOG_DEBUG("Key Release: %s", qPrintable(getKeyEventName(event)));
    checkTestChord(event, false);
    if (event->key() == kHookOn)
        offer(&BaseScreen::actionOffhook);
}

bool MenuWindow::checkTestChord(QKeyEvent *event, bool pressed)
{
    for (int i = 0; i < 3; ++i)
        if (event->key() == kChordKeys[i])
            m_chord[i] = pressed;
    if (!(m_chord[0] && m_chord[1] && m_chord[2]))
        return false;
    ULOG_DEBUG("Start test! Reason: magic combination have been pressed");
    // Their releases go to the test: the chord starts anew after it.
    m_chord[0] = m_chord[1] = m_chord[2] = false;
    ScreenStack::instance().goToRoot();
    startFactoryTest();
    return true;
}
