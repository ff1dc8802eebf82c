// Main of the UI test binaries: the Qt application exists before any test runs (widget
// tests need a QApplication, the others a QCoreApplication for queued signals and timers).
#include <gtest/gtest.h>

#ifdef UI_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
