// The factory applet on a file-backed factory partition, /proc/mtdRW and the blockdev stand-in.
#include <unistd.h>

#include <string>
#include <vector>

#include "kestle_fixture.h"

namespace kestle_test {
namespace {

// Checks the factory applet against a record built by factoryPartition, with the output, the
// partition bytes and the lock traffic as evidence. putRecord has to run first, since without it
// /dev/mtd3 does not exist. A successful set goes through /proc/mtdRW and blockdev to open the
// partition for writing and to close it again, and both leave a trace the tests read back.
class KestleFactoryTest : public KestleTest {
protected:
    // Also empties /proc/mtdRW, so its later content comes from the applet alone. A second call
    // finds the link already there; symlink then fails harmlessly and the link still reaches the
    // rewritten record.
    void putRecord(const std::string &board, const std::string &efuse, bool goodMagic = true)
    {
        put("/dev/mtd3", factoryPartition(board, efuse, goodMagic));
        // The block device is the same partition.
        symlink("mtd3", path("/dev/mtdblock3").c_str());
        put("/proc/mtdRW", "");
    }
    std::vector<std::string> blockdevCalls() const
    {
        std::string dev = path("/dev/mtdblock3");
        return {"[\"--setrw\", \"" + dev + "\"]", "[\"--setro\", \"" + dev + "\"]"};
    }
};

TEST_F(KestleFactoryTest, PrintsTheRecord)
{
    const std::string five = "Board: %s\nHardware revision: rev.B\nSerial number: SN0042\n"
                             "Base MAC: 00:11:22:33:44:55\nMAC count: 4\n";
    putRecord("ZD-400PW", "3");
    Result r = run("factory", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Board: ZD-400PW\nHardware revision: rev.B\nSerial number: SN0042\n"
                     "Base MAC: 00:11:22:33:44:55\nMAC count: 4\nWrite BT EFUSE: 3\n");

    putRecord("ZD-270P", "3");
    r = run("factory", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Board: ZD-270P\nHardware revision: rev.B\nSerial number: SN0042\n"
                     "Base MAC: 00:11:22:33:44:55\nMAC count: 4\n");
}

TEST_F(KestleFactoryTest, GetsFields)
{
    struct Case {
        std::string board, efuse, field;
        int status;
        std::string out;
    };
    // An empty efuse argument fills the field with 0xFF bytes, which reads as 0. Support for the
    // counter depends on the board: the same stored 3 is printed for one and refused for the other
    // with 254, which is -2 in eight bits.
    const Case cases[] = {
        {"ZD-400PW", "3", "board", 0, "ZD-400PW\n"},
        {"ZD-400PW", "3", "hardware_revision", 0, "rev.B\n"},
        {"ZD-400PW", "3", "serial_number", 0, "SN0042\n"},
        {"ZD-400PW", "3", "base_mac", 0, "00:11:22:33:44:55\n"},
        {"ZD-400PW", "3", "mac_count", 0, "4\n"},
        {"ZD-400PW", "3", "write_count_efuse", 0, "3\n"},
        {"ZD-400PW", "", "write_count_efuse", 0, "0\n"},
        {"ZD-270P", "3", "write_count_efuse", 254, "[factory] field write_count_efuse isn't supported\n"},
        {"ZD-400PW", "3", "colour", 254, "[factory] field colour isn't supported\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board + " " + c.field);
        putRecord(c.board, c.efuse);
        Result r = run("factory", {"get", c.field});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(KestleFactoryTest, BadRecordsAndOtherArguments)
{
    Result missing = run("factory", {});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "[factory] open /dev/mtd3 error\n");

    putRecord("ZD-400PW", "3", false);
    Result bad = run("factory", {"get", "board"});
    EXPECT_EQ(bad.status, 255);
    EXPECT_EQ(bad.out, "[factory] factory data is corrupted!\n");

    // The corrupted record is still in place, yet a wrong argument count or an unknown command
    // ends with 0 and prints nothing.
    for (auto args : {std::vector<std::string>{"get"}, {"set", "x"}, {"frob", "a", "b"}, {"get", "a", "b"}}) {
        Result r = run("factory", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(KestleFactoryTest, SetsOnlyTheCounter)
{
    putRecord("ZD-400PW", "");
    std::string before = get("/dev/mtd3");
    Result r = run("factory", {"set", "write_count_efuse", "5"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string after = get("/dev/mtd3");
    std::string expect = before;
    // The counter field is the 32 bytes from 192. The old 0xFF bytes must be gone to the end, so
    // the 5 is followed by 31 NULs.
    expect.replace(192, 32, std::string("5") + std::string(31, '\0'));
    EXPECT_TRUE(after == expect) << "only the counter field changes";
    EXPECT_EQ(run("factory", {"get", "write_count_efuse"}).out, "5\n");
    // Both requests land in one plain file back to back, so the string also proves their order.
    EXPECT_EQ(get("/proc/mtdRW"), "unlock 3lock 3");
    auto calls = blockdevCalls();
    EXPECT_EQ(recorded("blockdev"), calls[0] + "\n" + calls[1] + "\n");

    // A value is cut to 31 characters.
    ASSERT_EQ(run("factory", {"set", "write_count_efuse", std::string(40, '9')}).status, 0);
    // 40 digits go in and 31 come out, which leaves one byte of the 32-byte field for the closing
    // NUL.
    EXPECT_EQ(run("factory", {"get", "write_count_efuse"}).out, std::string(31, '9') + "\n");
}

TEST_F(KestleFactoryTest, FailedUnlockIsReportedAndRelocked)
{
    putRecord("ZD-400PW", "3");
    std::string before = get("/dev/mtd3");
    put("/tmp/blockdev.exit", "1\n");
    Result r = run("factory", {"set", "write_count_efuse", "5"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "[factory] Error: can't set /dev/mtdblock3 read-write\n");
    EXPECT_TRUE(get("/dev/mtd3") == before);
    // The lock and the --setro call still follow the failed step, so the partition is not left
    // open.
    EXPECT_EQ(get("/proc/mtdRW"), "unlock 3lock 3");
    auto calls = blockdevCalls();
    EXPECT_EQ(recorded("blockdev"), calls[0] + "\n" + calls[1] + "\n");
}

TEST_F(KestleFactoryTest, SetIsRefusedForOtherBoardsAndFields)
{
    putRecord("ZD-270P", "3");
    std::string before = get("/dev/mtd3");
    Result r = run("factory", {"set", "write_count_efuse", "5"});
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "[factory] field write_count_efuse isn't supported\n");

    putRecord("ZD-400PW", "3");
    before = get("/dev/mtd3");
    r = run("factory", {"set", "board", "X"});
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "[factory] field board isn't supported\n");
    EXPECT_TRUE(get("/dev/mtd3") == before);
    // putRecord emptied this file, so the refusal came before any unlock.
    EXPECT_EQ(get("/proc/mtdRW"), "");
}

}  // namespace
}  // namespace kestle_test
