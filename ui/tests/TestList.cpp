// The device's test sequence, in the order the manager runs it.
#include "tests/DisplayTest.h"
#include "tests/EXTTest.h"
#include "tests/EXTTestPower.h"
#include "tests/KeyboardTest.h"
#include "tests/LedTest.h"
#include "tests/MicrophoneTest.h"
#include "tests/NetworkTest.h"
#include "tests/ResultTest.h"
#include "tests/SpeakerTest.h"
#include "tests/TestManager.h"
#include "tests/USBTest.h"

// Builds the sequence whose list positions become the manager's test ids, 0 to 9.
QList<TestUnit *> TestManager::defaultTests(MenuWindow *window)
{
    QList<TestUnit *> tests;
    tests << new KeyboardTest(window) << new LedTest(window) << new DisplayTest(window) << new SpeakerTest(window)
          << new MicrophoneTest(window) << new NetworkTest(window) << new USBTest(window) << new EXTTestPower(window)
          << new EXTTest(window);
    // The result screen is built from the nine tests before it is appended, so it does not list
    // itself. It must stay last: the manager leaves the last entry out of the result file.
    tests << new ResultTest(window, tests);
    return tests;
}
