// `control firmware update FILE` as the board's tool takes it: a readable image file is
// recorded and nothing is flashed (exit 0); anything else is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace phone_test;

TEST(ControlFirmware, AReadableImageIsTakenAndTheRestRefused)
{
    RunRoot root("control-firmware", {"/tmp"});
    const std::string image = root.path("/tmp/fw.bin");
    writeFile(image, std::string(4096, 'f'));
    const struct {
        std::vector<std::string> args;
        int exit;
        const char *reason; // in control.refused; nullptr: nothing refused
    } rows[] = {
        {{"firmware", "update", image}, 0, nullptr},
        {{"firmware", "update", root.path("/tmp/none.bin")}, 1, "needs a readable image file"},
        {{"firmware", "update", root.path("/tmp")}, 1, "needs a readable image file"},
        {{"firmware", "update"}, 1, "needs a readable image file"},
        {{"firmware", "update", image, "now"}, 1, "needs a readable image file"},
        {{"firmware", "flash", image}, 1, "not a command this tool can do"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        unlink(root.path("/tmp/control.refused").c_str());
        std::vector<std::string> argv{sourcePath("sim/bin/control")};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        ChildProcess tool;
        ASSERT_TRUE(tool.start(argv, "", {"PHONE_ROOT=" + root.path(), "PHONE_BUILD=" + buildDir()}));
        EXPECT_EQ(r.exit, tool.exitCode(20000));
        const std::string refused = readFile(root.path("/tmp/control.refused"));
        if (r.reason)
            EXPECT_NE(std::string::npos, refused.find(r.reason)) << refused;
        else
            EXPECT_EQ("", refused);
    }
    // Every call recorded; the image itself is left where it was.
    const std::string log = readFile(root.path("/tmp/control.log"));
    EXPECT_NE(std::string::npos, log.find("[\"firmware\", \"update\", \"" + image + "\"]\n")) << log;
    EXPECT_EQ(std::string(4096, 'f'), readFile(image));
}
