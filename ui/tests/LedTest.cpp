// The LED test through the phone's LED controller.
#include "tests/LedTest.h"

#include <QTimer>

#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/led/LedController.h"

namespace {
// Lights all LEDs in one colour or alternates them, and takes the tester's answer by key. m_mode
// holds the colour set last and ledSwap() flips it, either from the timer or directly. The
// alternation begins in showDescription(), not in start(); F2 and F3 halt it on one colour and F1
// resumes it.
const char kLogSource[] = "tests/LedTest";
}  // namespace

LedTest::LedTest(MenuWindow *window) : TestUnit(window), m_swap(new QTimer(this))
{
    setName("LedTest");
    setResultName("LEDs");
    setHasDescription(true);
    setWaitForKey(false);
    setSoftkeyText(0, "Авто");
    setSoftkeyText(1, "Зелёный");
    setSoftkeyText(2, "Красный");
    setSoftkeyText(3, "→");
    m_swap->setInterval(kSwapMs);
    connect(m_swap, &QTimer::timeout, this, &LedTest::ledSwap);
}

bool LedTest::swapping() const
{
    return m_swap->isActive();
}

void LedTest::start()
{
    setResult(NotPassed);
    show();
}

void LedTest::stop()
{
    m_swap->stop();
    // With Off, ledSwap() matches neither branch and leaves the LEDs dark.
    m_mode = Off;
    LED::Controller::instance().noneLed();
}

void LedTest::showDescription(Label *description)
{
    automaticMode();
    description->setText(std::string("2. Кнопками 'Зелёный' и 'Красный' проверьте работу световых индикаторов"));
}

void LedTest::automaticMode()
{
    // ledSwap() would do nothing from Off, so a repeated test is first given a colour. The swap
    // that follows flips Green at once, so the alternation opens with red.
    if (m_mode == Off)
        m_mode = Green;
    // Swaps immediately instead of waiting 500 ms for the first tick: after a fixed red, F1 shows
    // green straight away.
    ledSwap();
    m_swap->start();
}

void LedTest::ledSwap()
{
    if (m_mode == Green) {
        m_mode = Red;
        LED::Controller::instance().redLed();
    } else if (m_mode == Red) {
        m_mode = Green;
        LED::Controller::instance().greenLed();
    }
}

void LedTest::getKeyPress(int key)
{
    ULOG_DEBUG("LedTest got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Right:
    case Qt::Key_F4:
        // Leaving without Ok reports a fault in either direction; the flag only tells whether to
        // go on or back.
        setResult(Error);
        emit testComplete(true);
        break;
    case Qt::Key_Return:
        setResult(Success);
        emit testComplete(true);
        break;
    case Qt::Key_Left:
        setResult(Error);
        emit testComplete(false);
        break;
    case Qt::Key_F1: automaticMode(); break;
    case Qt::Key_F2:
        // Without this the next tick would replace the chosen colour within 500 ms.
        m_swap->stop();
        m_mode = Green;
        LED::Controller::instance().greenLed();
        break;
    case Qt::Key_F3:
        m_swap->stop();
        m_mode = Red;
        LED::Controller::instance().redLed();
        break;
    default: break;
    }
}
