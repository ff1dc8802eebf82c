// The device commands' stand-ins record each call in their run root; a call that comes after
// its run root is gone (a command that outlived its test) leaves nothing behind.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

using namespace phone_test;

int runUsermod(const std::string &root)
{
    ChildProcess usermod;
    if (!usermod.start({sourcePath("sim/bin/usermod"), "-s", "/bin/sh", "root"}, "", {"PHONE_ROOT=" + root}))
        return -1;
    return usermod.exitCode(10000);
}

TEST(StandIn, RecordsInItsRunRootAndMakesNoRootThatIsGone)
{
    RunRoot root("stand-in");
    EXPECT_EQ(0, runUsermod(root.path()));
    EXPECT_EQ("[\"-s\", \"/bin/sh\", \"root\"]\n", readFile(root.path("/tmp/usermod.log")));

    const std::string gone = root.path("/gone");
    EXPECT_EQ(0, runUsermod(gone));
    EXPECT_NE(0, access(gone.c_str(), F_OK)) << "the run root was made again";
}

// set-timezone points the run root's /etc/localtime at the zone's file; a name that is no
// zone of the database, or a call the test makes fail, leaves the link as it was.
TEST(StandIn, TimedatectlSetsTheRunRootsZone)
{
    RunRoot root("stand-in-tz");
    auto link = [&] {
        char target[PATH_MAX] = "";
        ssize_t n = readlink(root.path("/etc/localtime").c_str(), target, sizeof target - 1);
        return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    };
    const struct {
        const char *zone;
        const char *exitFile;  // null: none
        int status;
        const char *linked;
    } cases[] = {
        {"Europe/Moscow", nullptr, 0, "/usr/share/zoneinfo/Europe/Moscow"},
        {"Asia/Tokyo", nullptr, 0, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"Nowhere/City", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"../../../etc/passwd", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"-h", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"UTC", "3", 3, "/usr/share/zoneinfo/Asia/Tokyo"},
    };
    for (const auto &c : cases) {
        if (c.exitFile)
            writeFile(root.path("/tmp/timedatectl.exit"), c.exitFile);
        ChildProcess tool;
        ASSERT_TRUE(tool.start({sourcePath("sim/bin/timedatectl"), "set-timezone", c.zone}, "",
                               {"PHONE_ROOT=" + root.path()}));
        EXPECT_EQ(c.status, tool.exitCode(10000)) << c.zone;
        EXPECT_EQ(c.linked, link()) << c.zone;
    }
}

}  // namespace
