// The frame's dispatch and the ubootenv applet, run as the real program on file-backed
// environment images.
#include <string>
#include <vector>

#include "kestle_fixture.h"

namespace kestle_test {
namespace {

// Runs the ubootenv applet as a separate process on a two-bank image file and compares exit
// status, output and image bytes. Most tests write both banks with chosen flags, run a get or a
// set, then read the file again to see which bank was used and which was changed. These variables
// are the usual content; tests that must tell the banks apart change bootdelay, the first entry,
// so its position matters.
const std::vector<std::string> base_vars = {"bootdelay=3", "bank_active=1", "cur_bootbank=1",
                                            "ethaddr=00:11:22:33:44:55"};

// Adds the environment image to the fixture: putEnv replaces both banks at once, and image returns
// the raw file for comparisons before and after a run.
class KestleUbootenvTest : public KestleTest {
protected:
    void putEnv(const EnvBank &b1, const EnvBank &b2) { put("/dev/mtd2", envImage(b1, b2)); }
    std::string image() const { return get("/dev/mtd2"); }
};

TEST_F(KestleUbootenvTest, AppletIsChosenByTheBaseNameOfArgv0)
{
    Result byPath = run("sound", {"nothing"});
    EXPECT_EQ(byPath.status, 0);
    EXPECT_EQ(byPath.out, "[kestle] Unknown command\n");

    // A bare name found through PATH: argv[0] has no directory at all.
    Result bare = runArgv({"env", "PATH=" + m_applets + ":/usr/bin:/bin", "sound", "nothing"});
    // The same answer as for the start by path, so the applet choice does not depend on a
    // directory in argv[0].
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out, "[kestle] Unknown command\n");

    Result other = run("kestle", {"a", "b"});
    // Under its own name the program needs more than two parameters; the count of 3 in the message
    // includes argv[0].
    EXPECT_EQ(other.status, 255);
    EXPECT_EQ(other.err, "not enough params (3)\nparam #0 == " + m_applets +
                             "/kestle\nparam #1 == a\nparam #2 == b\n");
}

TEST_F(KestleUbootenvTest, ReadsTheCurrentBankAndWritesOnlyTheOther)
{
    struct Case {
        const char *what;
        EnvBank b1, b2;
        int read;          // bank expected to be read
        int written;       // bank a set writes
        // The flag of the bank read plus one, not the higher of the two stored flags plus one.
        uint8_t newFlag;
    };
    std::vector<std::string> old1 = base_vars, old2 = base_vars;
    // Different values in the two banks make the printed text tell which bank was read.
    old1[0] = "bootdelay=1";
    old2[0] = "bootdelay=2";
    // The flag is an 8-bit counter, so 0 counts as newer than 255: with 255 and 0 bank 2 is read,
    // and the set gives bank 1 flag 1. Equal flags favour bank 1. A bank with a bad checksum loses
    // whatever its flag: 200 is ignored, and the new flag is 6 + 1 = 7.
    const Case cases[] = {
        {"flags 7 and 8", {old1, 7}, {old2, 8}, 2, 1, 9},
        {"flags 255 and 0 wrap", {old1, 255}, {old2, 0}, 2, 1, 1},
        {"flags 0 and 255 wrap", {old1, 0}, {old2, 255}, 1, 2, 1},
        {"equal flags", {old1, 4}, {old2, 4}, 1, 2, 5},
        {"only bank 1 valid", {old1, 6}, {old2, 200, false}, 1, 2, 7},
        {"only bank 2 valid", {old1, 9, false}, {old2, 3}, 2, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putEnv(c.b1, c.b2);
        std::string before = image();
        std::string expectRead = c.read == 1 ? "bootdelay=1\n" : "bootdelay=2\n";
        Result g = run("ubootenv", {"-g", "bootdelay"});
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, expectRead);

        Result s = run("ubootenv", {"-s", "bootdelay", "9"});
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, "[uboot-env] set 'bootdelay' to 9\n");
        std::string after = image();
        int kept = c.written == 1 ? 2 : 1;
        EXPECT_EQ(envBank(after, kept), envBank(before, kept)) << "the bank read is never touched";
        EXPECT_TRUE(envBankValid(after, c.written));
        EXPECT_EQ(envFlag(after, c.written), c.newFlag);
        // A set copies the variables of the bank read in their order and replaces one value in
        // place. The old content of the bank written does not matter.
        std::vector<std::string> expect = c.read == 1 ? old1 : old2;
        expect[0] = "bootdelay=9";
        EXPECT_EQ(envVars(after, c.written), expect);
        // The next read takes the new bank.
        EXPECT_EQ(run("ubootenv", {"-g", "bootdelay"}).out, "bootdelay=9\n");
    }
}

TEST_F(KestleUbootenvTest, RefusalsLeaveThePartitionUntouched)
{
    putEnv({base_vars, 1}, {base_vars, 2});
    std::string before = image();
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Setting the value already stored counts as success, yet prints nothing, unlike a set that
    // writes. The other cases end with 255.
    const Case cases[] = {
        {"same value", {"-s", "bootdelay", "3"}, 0, ""},
        {"unknown variable", {"-s", "nosuch", "1"}, 255, "[ubootenv] Set error: 'nosuch' isn't found!\n"},
        {"value of 2048", {"-s", "bootdelay", std::string(2048, 'v')}, 255,
         "[ubootenv] Error: the value is vary long > " + std::string(2048, 'v') + "\n"},
        {"unknown get", {"-g", "nosuch"}, 255, "[ubootenv] Get error: 'nosuch' isn't found!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run("ubootenv", c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // This also catches a needless rewrite of the same value, since any write would advance
        // the flag.
        EXPECT_TRUE(image() == before);
    }
}

TEST_F(KestleUbootenvTest, LongestValueIsWrittenAndReadBack)
{
    putEnv({base_vars, 1}, {base_vars, 2});
    // 2047 characters is the longest value accepted; one more is refused in the test above.
    std::string value(2047, 'x');
    Result s = run("ubootenv", {"-s", "ethaddr", value});
    ASSERT_EQ(s.status, 0) << s.err;
    Result g = run("ubootenv", {"-g", "ethaddr"});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.out, "ethaddr=" + value + "\n");
}

TEST_F(KestleUbootenvTest, BothBanksBrokenIsFatal)
{
    putEnv({base_vars, 1, false}, {base_vars, 2, false});
    std::string before = image();
    // Reading and setting both need a current bank, so both stop with the same two messages, and
    // the set must not write over either broken bank.
    for (auto args : {std::vector<std::string>{"-a"}, {"-s", "bootdelay", "5"}}) {
        Result r = run("ubootenv", args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "[ubootenv] Fatal error! CRC in both u-boot-env banks are broken!\n"
                         "[ubootenv] Error: can't get current bank\n");
    }
    EXPECT_TRUE(image() == before);
}

TEST_F(KestleUbootenvTest, CommandLine)
{
    // Flag 2 makes the second bank current, which is why -a prints a and b. The empty value of b
    // is valid and printed as "b=".
    putEnv({base_vars, 1}, {{"a=1", "b="}, 2});
    const std::string usage =
        "ubootenv [option] <params>\n-h - get help\n-a - print all env variables\n"
        "-s [env_var] [var_value] - set var_value into env_var\n-g [env_var] - get env_var value\n";
    // Mistakes in the options end with 1, whereas failures on the environment itself end with 255.
    // No arguments at all gives the help text and 0.
    expectRuns("ubootenv", {
        {{"-h"}, 0, usage, ""},
        {{}, 0, usage, ""},
        {{"-a"}, 0, "a=1\nb=\n", ""},
        {{"-g"}, 1, "", "[ubootenv] Option -g requires an argument.\n"},
        {{"-s"}, 1, "", "[ubootenv] Option -s requires an argument.\n"},
        {{"-s", "a"}, 1, "", "[ubootenv] Error: arg -s requires third param!\n"},
        {{"-x"}, 1, "", "[ubootenv] Unknown option -x.\n"},
    });
}

TEST_F(KestleUbootenvTest, MissingPartitionIsReported)
{
    // No image is written first, so the fresh run root has no /dev/mtd2.
    Result r = run("ubootenv", {"-a"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "[ubootenv] Error: can't read u-boot-env partition!\n");
}

}  // namespace
}  // namespace kestle_test
