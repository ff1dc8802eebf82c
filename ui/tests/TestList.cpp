// The device's test sequence, in the order the manager runs it.
#include "tests/DisplayTest.h"
#include "tests/KeyboardTest.h"
#include "tests/LedTest.h"
#include "tests/NetworkTest.h"
#include "tests/ResultTest.h"
#include "tests/TestManager.h"
#include "tests/UnavailableTest.h"

QList<TestUnit *> TestManager::defaultTests(MenuWindow *window)
{
    QList<TestUnit *> tests;
    tests << new KeyboardTest(window) << new LedTest(window) << new DisplayTest(window)
          << new UnavailableTest(window, 4, "SpeakerTest", "Speakers", true)
          << new UnavailableTest(window, 5, "MicrophoneTest", "Microphones", true) << new NetworkTest(window)
          << new UnavailableTest(window, 7, "USB test", "USB", false)
          << new UnavailableTest(window, 8, "EXTTestPower", "RS422_power", true)
          << new UnavailableTest(window, 9, "ConsoleTest", "RS422_connect", true);
    tests << new ResultTest(window, tests);
    return tests;
}
