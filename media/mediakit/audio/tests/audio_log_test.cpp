// Log bridge: the level decides which severities reach the log function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediakit/log_bridge.h"

namespace {

// Captures what the log bridge emits and compares it, in order, with the lines expected at each
// level. The log function is a plain function without a context argument, so capture() hands its
// lines to the test through this global.
std::vector<std::string> g_lines;

void capture(int severity, const char *source, int line, const char *text)
{
    // The line number is left out, so that moving the MK_LOG calls does not break the expected
    // text.
    g_lines.push_back(std::to_string(severity) + " " + source + " " + text);
}

TEST(AudioLogBridge, LevelFiltersSeverities)
{
    struct Case {
        int level;
        std::vector<std::string> expect;
    };
    // Level n lets severities 1 to n through: zero and below give nothing, 6 gives all four.
    const Case cases[] = {
        {0, {}},
        {-1, {}},
        {1, {"1 audio_log_test.cpp error 7"}},
        {2, {"1 audio_log_test.cpp error 7", "2 audio_log_test.cpp warning"}},
        {3, {"1 audio_log_test.cpp error 7", "2 audio_log_test.cpp warning", "3 audio_log_test.cpp info"}},
        {6, {"1 audio_log_test.cpp error 7", "2 audio_log_test.cpp warning", "3 audio_log_test.cpp info",
             "4 audio_log_test.cpp debug"}},
    };
    mediakit::setLogFunction(capture);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        g_lines.clear();
        mediakit::setLogLevel(c.level);
        MK_LOG(mediakit::kLogError, "error %d", 7);
        MK_LOG(mediakit::kLogWarning, "warning");
        MK_LOG(mediakit::kLogInfo, "info");
        MK_LOG(mediakit::kLogDebug, "debug");
        EXPECT_EQ(g_lines, c.expect);
    }
    // Level and function are global to the process; reset them for later tests.
    mediakit::setLogFunction(nullptr);
    mediakit::setLogLevel(0);
}

}  // namespace
