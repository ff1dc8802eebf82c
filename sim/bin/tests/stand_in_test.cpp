// The device commands' stand-ins record each call in their run root; a call that comes after
// its run root is gone (a command that outlived its test) leaves nothing behind.
#include <gtest/gtest.h>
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

}  // namespace
