// The expansion-module power test's transitions and keys.
#include "tests/EXTTestPower.h"

#include <QTimer>

#include "console/ExtConsoleManager.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/customwidgets/Label.h"

namespace {
// Follows the console manager's supply reports as a small state machine: each report is compared
// with the previous one in m_lastState, and the pair decides the text, the result and whether the
// message timer starts. That single-shot timer emits testComplete, so the last text stays readable
// for kMessageMs. Reports arrive only between start() and stop(), which connect and disconnect the
// slot.
const char kLogSource[] = "tests/EXTTestPower";
}  // namespace

int EXTTestPower::s_repeats = 0;

EXTTestPower::EXTTestPower(MenuWindow *window, ExtConsole::ExtConsoleManager *manager)
    : TestUnit(window),
      m_manager(manager ? *manager : ExtConsole::ExtConsoleManager::instance()),
      m_messageTimer(new QTimer(this))
{
    setName("EXTTestPower");
    setResultName("RS422_power");
    setHasDescription(true);
    setWaitForKey(false);
    setSoftkeyText(0, "");
    setSoftkeyText(1, "");
    setSoftkeyText(2, "");
    setSoftkeyText(3, "→");
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(kMessageMs);
    connect(m_messageTimer, &QTimer::timeout, this, &EXTTestPower::messageTimCallback);
}

void EXTTestPower::start()
{
    // Error stands until a recovery is seen or a key replaces it.
    setResult(Error);
    // Assuming the supply is up makes a first PowerDown report count as the drop, while a first
    // PowerUp report matches no branch and changes nothing.
    m_lastState = ExtConsole::PowerUp;
    // The report comes from the power control's thread.
    connect(&m_manager, &ExtConsole::ExtConsoleManager::powerStateUpdated, this, &EXTTestPower::powerStateChanged,
            Qt::UniqueConnection);
    if (m_label) {
        m_label->setText(std::string("8. Ожидание короткого замыкания"));
        m_label->show();
    }
}

void EXTTestPower::stop()
{
    // A pending message must not complete the test after it has been left.
    m_messageTimer->stop();
    if (m_label)
        m_label->hide();
    disconnect(&m_manager, &ExtConsole::ExtConsoleManager::powerStateUpdated, this,
               &EXTTestPower::powerStateChanged);
}

void EXTTestPower::powerStateChanged(ExtConsole::PowerState state)
{
    const ExtConsole::PowerState last = m_lastState;
    // Updated before the label check, so the sequence is tracked even without a label.
    m_lastState = state;
    if (!m_label)
        return;
    if (last == ExtConsole::PowerUp && state == ExtConsole::PowerDown) {
        s_repeats = 0;
        m_label->setText(std::string("8. Короткое замыкание"));
        ULOG_DEBUG("power is dropped");
    } else if (last == ExtConsole::PowerDown && state == ExtConsole::PowerUp) {
        m_label->setText(std::string("8. Питание восстановлено"));
        ULOG_DEBUG("power is up. Return");
        setResult(Success);
        // A running timer keeps its first deadline. If the supply returns within 1.5 s of a
        // failure, the result turns to Success but the completion still comes at the time already
        // set.
        if (!m_messageTimer->isActive())
            m_messageTimer->start();
    } else if (last == ExtConsole::PowerDown && state == ExtConsole::PowerDown) {
        // The drop itself set the counter to 0, so repeats 1 and 2 are tolerated and the third
        // gives 3 > 2 and fails.
        if (++s_repeats > kRepeatsAllowed) {
            m_label->setText(std::string("8. Питание не восстановлено!"));
            ULOG_DEBUG("power is still not up. Return");
            setResult(Error);
            if (!m_messageTimer->isActive())
                m_messageTimer->start();
        }
    }
}

void EXTTestPower::messageTimCallback()
{
    emit testComplete(true);
}

void EXTTestPower::getKeyPress(int key)
{
    ULOG_DEBUG("Console power test got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_O:
    case Qt::Key_Escape:
    case Qt::Key_Right:
    case Qt::Key_F4:
        // Replaces even a result reached while the final message is showing.
        setResult(NotPassed);
        emit testComplete(true);
        break;
    case Qt::Key_Left:
        setResult(NotPassed);
        emit testComplete(false);
        break;
    default: break;
    }
}
