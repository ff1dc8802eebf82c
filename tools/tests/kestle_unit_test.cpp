// Kestle's parts in-process: checksum, environment parsing, a set stopped between erase and
// write, the version rule, archive names and storage figures.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "archive.h"
#include "crc32.h"
#include "flash.h"
#include "fwctl.h"
#include "kestle_fixture.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "ubootenv.h"
#include "ubootenv_image.h"

namespace kestle_test {
namespace {

// Calls Kestle's functions inside the test process instead of starting the program. The image
// tests hand byte areas straight to the parser and the store call; the interrupted-set tests write
// a two-bank image to a file, change it through ubootenvSet and read the file back. Those tests
// share the file and the process-wide failure settings, so each writes its own image first and
// undoes its settings afterwards.
TEST(KestleCrc32, CheckValue)
{
    EXPECT_EQ(crc32_ieee(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST(KestleUbootenvImage, ParseStopsAtTheEmptyTextAndRefusesOversizedFields)
{
    struct Case {
        const char *what;
        std::string data;
        int rc;
        size_t count;
    };
    // Lengths are passed explicitly because the texts contain NUL bytes. In the first case c=3
    // lies behind the empty text and is not counted; in the third, b=2 is lost because parsing
    // ends at the text without '='.
    const Case cases[] = {
        {"two variables", std::string("a=1\0b=two\0\0c=3\0", 16), 0, 2},
        {"empty area", std::string("\0", 1), 0, 0},
        {"text without '='", std::string("a=1\0junk\0b=2\0\0", 14), 0, 1},
        {"name of 127", std::string(127, 'n') + "=v" + '\0', 0, 1},
        {"name of 128", std::string(128, 'n') + "=v" + '\0', -1, 0},
        {"value of 2047", "v=" + std::string(2047, 'x') + '\0', 0, 1},
        {"value of 2048", "v=" + std::string(2048, 'x') + '\0', -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string area = c.data;
        // The name and value cases have a single NUL, so 0xFF fill follows it directly; a count of
        // 1 shows that the fill is not taken for a variable.
        area.resize(UBOOTENV_DATA_SIZE, '\xFF');
        ubootenv_list list = {};
        EXPECT_EQ(ubootenv_parse(reinterpret_cast<const uint8_t *>(area.data()), &list), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(list.count, c.count);
        }
        ubootenv_list_free(&list);
    }
}

TEST(KestleUbootenvImage, AListThatDoesNotFitIsRefused)
{
    std::string image(UBOOTENV_IMAGE_SIZE, '\xFF');
    ubootenv_list list = {};
    ubootenv_var big = {};
    strcpy(big.name, "v");
    // The last byte stays zero from the initialisation, which terminates the 2047-character value.
    memset(big.value, 'x', sizeof big.value - 1);
    // 2050 bytes a variable: 127 fill most of the area, 128 do not fit.
    std::vector<ubootenv_var> vars(128, big);
    // The vector owns the variables, so this list is never passed to ubootenv_list_free. 127 *
    // 2050 = 260350 bytes fit a bank of 262144; 128 * 2050 = 262400 exceed even the whole bank.
    list.vars = vars.data();
    list.count = 127;
    uint8_t *img = reinterpret_cast<uint8_t *>(&image[0]);
    EXPECT_EQ(ubootenv_store(img, 1, &list, 3), 0);
    EXPECT_TRUE(ubootenv_bank_valid(img, 1));
    list.count = 128;
    EXPECT_EQ(ubootenv_store(img, 2, &list, 3), -1);
}

// The run root of this process holds /dev/mtd2.
class KestleInterruptedSet : public ::testing::Test {
protected:
    std::string mtd2 = phone_test::rootPath("/dev/mtd2");
    void SetUp() override { phone_test::RunRoot::shared().make("/dev"); }
    // The failure setting outlives a test, so it is cleared here even when an assertion ended the
    // test early.
    void TearDown() override { flash_fail_writes_after(-1); }
};

TEST_F(KestleInterruptedSet, TheBankReadSurvivesASetStoppedAfterTheErase)
{
    phone_test::writeFile(mtd2, envImage({{"bootdelay=1", "x=1"}, 7}, {{"bootdelay=2", "x=2"}, 8}));
    std::string before = phone_test::readFile(mtd2);

    // With 0 writes allowed the erase still happens and the first write fails. Flag 8 is newer
    // than 7, so bank 1 is the target.
    flash_fail_writes_after(0);
    EXPECT_EQ(ubootenvSet("bootdelay", "5"), -1);
    flash_fail_writes_after(-1);

    std::string after = phone_test::readFile(mtd2);
    EXPECT_EQ(envBank(after, 1), std::string(0x40000, '\xFF')) << "the target bank was erased";
    EXPECT_EQ(envBank(after, 2), envBank(before, 2));
    char value[64];
    ASSERT_EQ(ubootenvGet("bootdelay", value, sizeof value), 0);
    EXPECT_STREQ(value, "2");

    // The next set repairs the erased bank from the one still read.
    ASSERT_EQ(ubootenvSet("bootdelay", "5"), 0);
    after = phone_test::readFile(mtd2);
    EXPECT_EQ(envFlag(after, 1), 9);
    // x=2 proves the copy came from bank 2; bank 1 had held x=1.
    EXPECT_EQ(envVars(after, 1), (std::vector<std::string>{"bootdelay=5", "x=2"}));
    ASSERT_EQ(ubootenvGet("x", value, sizeof value), 0);
    EXPECT_STREQ(value, "2");
}

TEST_F(KestleInterruptedSet, AnEraseBlockSpanningBothBanksIsNeverErased)
{
    phone_test::writeFile(mtd2, envImage({{"a=1"}, 1}, {{"a=2"}, 2}));
    std::string before = phone_test::readFile(mtd2);
    // 524288 bytes is the whole image, so erasing for either bank would wipe both.
    setenv("PHONE_FLASH_ERASE_SIZE", "524288", 1);
    EXPECT_EQ(ubootenvSet("a", "3"), -1);
    unsetenv("PHONE_FLASH_ERASE_SIZE");
    EXPECT_TRUE(phone_test::readFile(mtd2) == before);
}

TEST(KestleFwctlVersion, OlderThanTheMinimalVersionIsRefused)
{
    struct Case {
        const char *version;
        int allowed;
    };
    // Parts compare as numbers: 1.10.0 passes and 1.3.10 does not. The lowest version allowed is
    // 1.4.6, and leading zeros change nothing. Texts without three plain numbers, such as 1.4 or
    // v1.0.0, are allowed.
    const Case cases[] = {
        {"1.4.5-b12", 0}, {"1.4.6-b1", 1}, {"2.0.0", 1},   {"1.10.0-b3", 1}, {"1.3.10-b2", 0},
        {"0.9.9", 0},     {"1.4.6", 1},    {"1.4", 1},     {"v1.0.0", 1},    {"1.4.10", 1},
        {"01.04.05", 0},  {"1.4.", 1},     {"99999999999999999999.0.0", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fwctl_version_allowed(c.version), c.allowed) << c.version;
}

TEST(KestleArchiveNames, UnsafeNamesAreRefused)
{
    for (const char *name : {"melody", "melody.tgz", "a b.tar.gz", "x-y", "tone.wav"})
        EXPECT_TRUE(archive_name_safe(name)) << name;
    for (const char *name : {"", "../x", "a/b", "-x", ".hidden", "..", "a..b", "a\nb", "a\x7f"})
        EXPECT_FALSE(archive_name_safe(name)) << name;
}

TEST(KestleArchiveFigures, SizesAbove2GiBAreWrittenWhole)
{
    // Both results exceed 32 bits: 1572864 * 4096 in total, and (1572864 - 393216) * 4096 used.
    uint64_t used, total;
    // 6 GiB in 4 KiB blocks, 1.5 GiB free.
    archive_volume_figures(1572864, 393216, 4096, &used, &total);
    EXPECT_EQ(total, 6442450944ull);
    EXPECT_EQ(used, 4831838208ull);
    std::string file = phone_test::rootPath("/tmp/.used_storage_size");
    ASSERT_EQ(archive_write_size(file.c_str(), used), 0);
    // Eleven bytes: ten digits and the NUL, which is part of the file.
    EXPECT_EQ(phone_test::readFile(file), std::string("4831838208", 11));
    // A shorter number must leave no digits of the longer one behind.
    ASSERT_EQ(archive_write_size(file.c_str(), 7), 0);
    EXPECT_EQ(phone_test::readFile(file), std::string("7", 2));
}

}  // namespace
}  // namespace kestle_test
