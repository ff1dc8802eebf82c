// The `control` tool's key requests as the real program takes them from the frame tool: only
// key press and release are keys; any other event type is refused and leaves the program as
// it was.
#include <gtest/gtest.h>

#include <string>

#include "UiProgram.h"

using ui_test::UiProgramTest;

namespace {

TEST_F(UiProgramTest, KeyRequestsOfOtherEventTypesAreRefused)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));

    // 20 is Qt's quit event, 1001 the program's own reboot event; 0, 51 and 2 other kinds.
    const int refused[] = {20, 1001, 0, 51, 2};
    for (int type : refused) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(controlKey(type, Qt::Key_5, '5'));
        ASSERT_TRUE(waitLog("Key event of type " + std::to_string(type) + " refused", 5000)) << log();
    }
    // A press after them is still a key, in a program that neither quit nor rebooted.
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    ASSERT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    EXPECT_EQ(std::string::npos, log().find("Rebooting")) << log();
    EXPECT_EQ(std::string::npos, log().find("Quit program!")) << log();
    stopQuillon();
}

}  // namespace
