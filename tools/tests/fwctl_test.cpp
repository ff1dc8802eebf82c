// The fwctl applet: bank headers read through the nanddump stand-in, the active bank in a
// file-backed environment.
#include <glob.h>

#include <string>
#include <vector>

#include "kestle_fixture.h"

namespace kestle_test {
namespace {

// Drives the fwctl applet over two firmware banks and a boot environment kept as plain files. The
// constructor gives each test the same start: bank 1 on /dev/mtd5 with 1.4.7-b3, bank 2 on
// /dev/mtd8 with 1.4.6-b1, and bank 1 active. Tests overwrite some of these files, run the applet,
// and where it matters read the active bank back through the ubootenv applet.
class KestleFwctlTest : public KestleTest {
protected:
    KestleFwctlTest()
    {
        setEnv({"bootdelay=3", "bank_active=1", "cur_bootbank=1"});
        put("/dev/mtd5", bankPartition("1.4.7-b3"));
        put("/dev/mtd8", bankPartition("1.4.6-b1"));
        put("/dev/mtdblock0", "abc");
    }
    // Both environment banks get the same variables and differ just in flag, so the outcome does
    // not depend on which one is read.
    void setEnv(const std::vector<std::string> &vars) { put("/dev/mtd2", envImage({vars, 1}, {vars, 2})); }
    std::string activeBank() { return run("ubootenv", {"-g", "bank_active"}).out; }
};

TEST_F(KestleFwctlTest, SwitchRefusesOldAndBrokenImages)
{
    struct Case {
        std::string bank2;
        bool goodMagic;
        int status;
        std::string out, err;
    };
    // The environment change reports itself before the switch does.
    const std::string switched = "[uboot-env] set 'bank_active' to 2\n[fwctl] Active bootbank has been switched from 1 to 2. We need to reboot...\n";
    // Versions compare number by number, not as text: 1.10.0 passes because 10 is above 4, while
    // 1.3.10 fails on the 3 before its 10 is reached. The minimum itself passes. A header that
    // cannot be used ends with 254, a version that is too old with 255.
    const Case cases[] = {
        {"1.4.5-b12", true, 255, "", "[fwctl] Error: cannot be switched to 1.4.5-b12 version. Minimal supported version is 1.4.6\n"},
        {"1.3.10-b2", true, 255, "", "[fwctl] Error: cannot be switched to 1.3.10-b2 version. Minimal supported version is 1.4.6\n"},
        {"1.4.6-b1", true, 0, switched, ""},
        {"2.0.0", true, 0, switched, ""},
        {"1.10.0-b3", true, 0, switched, ""},
        {"2.0.0", false, 254, "", "[fwctl] Error: bootbank 2: Bad Image Magic!\n"},
        {"", true, 254, "", "[fwctl] Error: can't get actual version of firmware for bank: 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bank2 + (c.goodMagic ? "" : " (bad magic)"));
        // An accepted switch leaves bank 2 active, so each case starts from a rewritten
        // environment.
        setEnv({"bootdelay=3", "bank_active=1", "cur_bootbank=1"});
        put("/dev/mtd8", bankPartition(c.bank2, c.goodMagic));
        Result r = run("fwctl", {"switch"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(activeBank(), c.status == 0 ? "bank_active=2\n" : "bank_active=1\n");
    }
}

TEST_F(KestleFwctlTest, HeadersComeThroughNanddumpIntoAPrivateFile)
{
    // The stored line end has to be dropped, as the applet prints its own.
    put("/dev/mtd5", bankPartition("1.4.7-b3\r\n"));
    Result r = run("fwctl", {"-g", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1.4.7-b3\n");

    std::string log = recorded("nanddump");
    // The prefix stops where the private file's name starts to vary.
    std::string prefix = "[\"--forcebinary\", \"-f\", \"" + path("/tmp/.header.");
    EXPECT_EQ(log.compare(0, prefix.size(), prefix), 0) << log;
    EXPECT_NE(log.find("\", \"-l\", \"1024\", \"" + path("/dev/mtd5") + "\"]\n"), std::string::npos) << log;
    // The private copy is gone.
    glob_t g;
    EXPECT_EQ(glob(path("/tmp/.header*").c_str(), GLOB_PERIOD, nullptr, &g), GLOB_NOMATCH);
    globfree(&g);
}

TEST_F(KestleFwctlTest, Listing)
{
    put("/dev/mtd5", bankPartition("1.4.7-b3", false));
    const std::string usage = "fwctl [option] <params>\n-h - get help\n-a - print all versions\n"
                              "-g [bootbank_id] - get version of bootbank\n-c - show current active bank number\n"
                              "switch - switch to another bootbank\n";
    // With -a a bad bank is reported on standard error and the listing goes on with status 0,
    // whereas asking for that bank alone ends with 254.
    expectRuns("fwctl", {
        {{"-a"}, 0, "Bootbank 2: 1.4.6-b1\nActive bank: 1\n", "[fwctl] Error: bootbank 1: Bad Image Magic!\n"},
        {{"-g", "1"}, 254, "", "[fwctl] Error: bootbank 1: Bad Image Magic!\n"},
        {{"-g", "2"}, 0, "1.4.6-b1\n", ""},
        {{"-g", "3"}, 255, "", "[fwctl] Error: bank id should be in range from 1 to 2\n"},
        {{"-g"}, 1, "", "[fwctl] Error: option -g requires an argument.\n"},
        {{"-c"}, 0, "1\n", ""},
        {{"-h"}, 0, usage, ""},
        {{}, 0, usage, ""},
        {{"-z"}, 1, "", ""},
    });
}

TEST_F(KestleFwctlTest, ActiveBankFallsBackToCurBootbank)
{
    setEnv({"cur_bootbank=2"});
    Result r = run("fwctl", {"-c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");

    // With neither variable set there is no bank to report.
    setEnv({"bootdelay=3"});
    EXPECT_EQ(run("fwctl", {"-c"}).status, 255);
}

TEST_F(KestleFwctlTest, UpgradeInProgressStopsTheSwitch)
{
    // The file is empty: its presence alone stops the switch.
    put("/tmp/lock_multiple_upgrade", "");
    Result r = run("fwctl", {"switch"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "[fwctl] Error: /tmp/lock_multiple_upgrade has been detected!\n");
    EXPECT_EQ(activeBank(), "bank_active=1\n");
}

TEST_F(KestleFwctlTest, BootLoaderDigestIsRecordedOncePerBoot)
{
    ASSERT_EQ(run("fwctl", {"-c"}).status, 0);
    // This is the MD5 of the three bytes abc from the constructor.
    EXPECT_EQ(get("/tmp/uboot_md5sum"), "900150983cd24fb0d6963f7d28e17f72\n");
    // The digest file already exists, so the changed boot loader must not alter it.
    put("/dev/mtdblock0", "changed");
    ASSERT_EQ(run("fwctl", {"-c"}).status, 0);
    EXPECT_EQ(get("/tmp/uboot_md5sum"), "900150983cd24fb0d6963f7d28e17f72\n");
}

}  // namespace
}  // namespace kestle_test
