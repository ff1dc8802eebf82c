// Main of the UI test binaries: the Qt application exists before any test runs (widget
// tests need a QApplication, the others a QCoreApplication for queued signals and timers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestEnd.h"
#include "testing/Files.h"

#ifdef UI_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // The outside commands the program runs (control, timedatectl, date ...) are the
    // stand-ins, which record their arguments and change nothing on this machine.
    const char *path = getenv("PATH");
    setenv("PATH", (phone_test::sourcePath("sim/bin") + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    ui_test::runTestEnd();
    return status;
}
