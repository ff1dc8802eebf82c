// libcloak: base64, parameter and file encryption, the device key file.
#include "phone/cloak.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/RunRoot.h"

using phone_test::readFile;
using phone_test::writeFile;

namespace {

// Counts the direct entries of dir, names starting with a dot included, so a leftover temporary
// file shows up whatever it is called. A subdirectory counts as one. The directory must exist.
int count_entries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            n++;
    closedir(d);
    return n;
}

// Points the library at a key file inside the test's own directory through the environment. SetUp
// only names the path; the key file itself comes into being with the first call that needs it. A
// test calls useKey again to act as a device with a different key, which works only while the
// library looks the variable up on each call.
class Cloak : public ::testing::Test {
protected:
    void SetUp() override { useKey("keys/device.key"); }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    void TearDown() override { unsetenv("PHONE_CLOAK_KEY_FILE"); }
    void useKey(const std::string &rel) { setenv("PHONE_CLOAK_KEY_FILE", path(rel).c_str(), 1); }
    std::string path(const std::string &rel) const { return dir_.path("/" + rel); }

    phone_test::RunRoot dir_{"cloak_test"};
};

// Plain lengths 0 to 6 go through both padding forms and the unpadded one; the last case has bytes
// that encode to '/', fixing the standard alphabet. Returned lengths leave out the terminator.
TEST(CloakBase64, KnownVectorsBothWays)
{
    const struct {
        const char *plain;
        const char *coded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                 {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}, {"\xff\xfe?>", "//4/Pg=="}};
    for (const auto &c : cases) {
        char out[64];
        int n = base64Encode(reinterpret_cast<const unsigned char *>(c.plain), strlen(c.plain), out, sizeof out);
        EXPECT_EQ(n, static_cast<int>(strlen(c.coded))) << c.coded;
        EXPECT_STREQ(out, c.coded);
        char back[64];
        EXPECT_EQ(base64Decode(c.coded, back, sizeof back), static_cast<int>(strlen(c.plain)));
        EXPECT_STREQ(back, c.plain);
    }
}

// Covers wrong lengths, misplaced or excess padding, data after padding, and characters outside
// the alphabet, blanks included. The buffer checks sit exactly on the limits.
TEST(CloakBase64, RejectsBadInputAndShortBuffers)
{
    unsigned char raw[16];
    for (const char *bad : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zm 9v", "Z=g="})
        EXPECT_EQ(base64DecodeRaw(bad, raw, sizeof raw), -1) << bad;
    // Eight characters decode to six bytes. The raw form adds no terminator, so six bytes of room
    // are enough and five are not.
    EXPECT_EQ(base64DecodeRaw("Zm9vYmFy", raw, 5), -1);
    EXPECT_EQ(base64DecodeRaw("Zm9vYmFy", raw, 6), 6);

    char text[16];
    // "YQBi" decodes to 'a', 0, 'b', which a C string could not carry without losing the tail, so
    // the text form refuses it.
    EXPECT_EQ(base64Decode("YQBi", text, sizeof text), -1) << "embedded NUL";
    EXPECT_EQ(base64Decode("Zm9v", text, 3), -1) << "no room for the terminator";

    char out[9];
    EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char *>("foobar"), 6, out, 8), -1);
    // Six bytes encode to eight characters, and the terminator makes nine.
    EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char *>("foobar"), 6, out, 9), 8);
}

// Encryption and decryption both work in place, so buf must have room for the longer encrypted
// text.
TEST_F(Cloak, ParameterRoundTripAndRandomNonce)
{
    for (const std::string &plain : std::vector<std::string>{"secret", "", "p@ss word with blanks \xc3\xa9", std::string(300, 'x')}) {
        char buf[1024];
        snprintf(buf, sizeof buf, "%s", plain.c_str());
        ASSERT_EQ(encryptConfigurationParameter(0, buf, sizeof buf), CLOAK_OK);
        std::string first = buf;
        EXPECT_NE(first, plain);
        // Searching for an empty string always succeeds at position 0, so the empty case looks for
        // a control byte instead.
        EXPECT_EQ(first.find(plain.empty() ? "\x01" : plain), std::string::npos);
        ASSERT_EQ(decryptConfigurationParameter(0, buf, sizeof buf), CLOAK_OK);
        EXPECT_EQ(std::string(buf), plain);

        // The buffer is filled again so that the second encryption starts from the same text. It
        // passes 1 as first argument where the first one passed 0; both are accepted.
        snprintf(buf, sizeof buf, "%s", plain.c_str());
        ASSERT_EQ(encryptConfigurationParameter(1, buf, sizeof buf), CLOAK_OK);
        EXPECT_NE(std::string(buf), first) << "each encryption takes a fresh nonce";
    }
}

// Empty text is accepted as it is, although it is too short for a nonce and tag. Encrypting an
// empty parameter, by contrast, gives text that is not empty.
TEST_F(Cloak, EmptyParameterDecryptsToEmpty)
{
    char buf[8] = "";
    EXPECT_EQ(decryptConfigurationParameter(0, buf, sizeof buf), CLOAK_OK);
    EXPECT_STREQ(buf, "");
}

TEST_F(Cloak, DecryptFailuresLeaveBufferAndGiveText)
{
    char good[256] = "the password";
    ASSERT_EQ(encryptConfigurationParameter(0, good, sizeof good), CLOAK_OK);

    std::string tampered = good;
    // Swapping in 'A' or 'B' always changes the character yet keeps it valid base64, so the
    // failure comes from authentication and not from decoding.
    tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
    // Twenty characters are five whole base64 groups, 15 bytes, so decoding succeeds and the
    // length check has to reject it.
    std::string truncated = std::string(good).substr(0, 20);

    const struct {
        const char *what;
        std::string text;
        size_t cap;
        const char *key;
        int rc;
    } cases[] = {
        {"tampered ciphertext", tampered, 256, "keys/device.key", CLOAK_ERR_AUTH},
        {"another key file", good, 256, "other/device.key", CLOAK_ERR_AUTH},
        {"too short for nonce and tag", truncated, 256, "keys/device.key", CLOAK_ERR_FORMAT},
        {"not base64", "plain text!", 256, "keys/device.key", CLOAK_ERR_FORMAT},
        {"no terminator within cap", good, 12, "keys/device.key", CLOAK_ERR_ARGS},
    };
    // buf holds the full text even where the cap passed is smaller, so the comparison afterwards
    // also shows that nothing was written on failure. Each error code must have a message of its
    // own, not the fallback.
    for (const auto &c : cases) {
        useKey(c.key);
        char buf[256];
        snprintf(buf, sizeof buf, "%s", c.text.c_str());
        int rc = decryptConfigurationParameter(0, buf, c.cap);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(std::string(buf), c.text) << c.what;
        EXPECT_STRNE(getCryptoAPIError(rc), "Unknown error") << c.what;
    }
    EXPECT_STREQ(getCryptoAPIError(CLOAK_ERR_AUTH), "Decryption failed: wrong key or tampered data");
    EXPECT_STREQ(getCryptoAPIError(42), "Unknown error");
}

// Ten characters fit in the buffer, but their encrypted form does not fit in 40 bytes; the call
// must find this out before it overwrites the plain text.
TEST_F(Cloak, EncryptNeedsRoomForTheResult)
{
    char buf[40] = "0123456789";
    EXPECT_EQ(encryptConfigurationParameter(0, buf, sizeof buf), CLOAK_ERR_SPACE);
    EXPECT_STREQ(buf, "0123456789");
    // Only 0 and 1 are used as valid first arguments; 2 is refused.
    EXPECT_EQ(encryptConfigurationParameter(2, buf, sizeof buf), CLOAK_ERR_ARGS);
    EXPECT_EQ(encryptConfigurationParameter(0, nullptr, 10), CLOAK_ERR_ARGS);
}

// The first encryption creates both the key directory and the 32-byte key. The later decryption
// must use the same bytes, as a new key would make existing data unreadable.
TEST_F(Cloak, KeyFileCreatedOwnerOnlyAndReused)
{
    char buf[128] = "x";
    ASSERT_EQ(encryptConfigurationParameter(0, buf, sizeof buf), CLOAK_OK);
    struct stat st;
    ASSERT_EQ(stat(path("keys/device.key").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(path("keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string key = readFile(path("keys/device.key"));
    ASSERT_EQ(decryptConfigurationParameter(0, buf, sizeof buf), CLOAK_OK);
    EXPECT_EQ(readFile(path("keys/device.key")), key);
    EXPECT_EQ(count_entries(path("keys")), 1) << "no temporary key file left";
}

// The directory is made by hand because the file has to be in place before the library is first
// called. The failed call must leave both the parameter and the file unchanged.
TEST_F(Cloak, KeyFileOfWrongSizeIsRefused)
{
    mkdir(path("keys").c_str(), 0700);
    writeFile(path("keys/device.key"), "short");
    char buf[128] = "x";
    EXPECT_EQ(encryptConfigurationParameter(0, buf, sizeof buf), CLOAK_ERR_KEY);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(readFile(path("keys/device.key")), "short") << "an existing key is never replaced";
}

TEST_F(Cloak, DefaultKeyFileLivesUnderTheRunRoot)
{
    // The run root is read once per process, so the check runs in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("PHONE_ROOT", dir_.path().c_str(), 1);
        unsetenv("PHONE_CLOAK_KEY_FILE");
        char buf[128] = "x";
        // The result travels in the exit status, since a failed expectation in the child would not
        // reach the parent. _exit skips destructors and exit handlers, so the child does not run
        // the cleanup that belongs to the parent.
        _exit(encryptConfigurationParameter(0, buf, sizeof buf) == CLOAK_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(stat(path("etc/cloak/device.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Cloak, FileRoundTrip)
{
    std::string data;
    // The shifted term makes neighbouring 256-byte runs differ: byte 0 is 0, byte 256 is 1793,
    // stored as 1. A run written twice or in the wrong place next to another would show.
    for (int i = 0; i < 200000; i++)
        data += static_cast<char>(i * 7 + (i >> 8));
    for (const std::string &plain : {std::string(), std::string("short"), data}) {
        writeFile(path("plain"), plain);
        ASSERT_EQ(encryptFile(path("plain").c_str(), path("sealed").c_str()), CLOAK_OK);
        std::string sealed = readFile(path("sealed"));
        // The sealed form adds a fixed 36 bytes, so even an empty file seals to 36.
        EXPECT_EQ(sealed.size(), plain.size() + 36);
        ASSERT_EQ(decryptFile(path("sealed").c_str(), path("opened").c_str()), CLOAK_OK);
        EXPECT_EQ(readFile(path("opened")), plain);
        struct stat st;
        ASSERT_EQ(stat(path("opened").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // In place works too: the output replaces the input only when complete.
    ASSERT_EQ(encryptFile(path("plain").c_str(), path("plain").c_str()), CLOAK_OK);
    ASSERT_EQ(decryptFile(path("plain").c_str(), path("plain").c_str()), CLOAK_OK);
    // The loop ended with the large data in "plain", so that is what the in-place round trip must
    // give back.
    EXPECT_EQ(readFile(path("plain")), data);
}

// Decryption may replace its output only after the whole input has been authenticated, so an
// output file that already exists must survive each failure.
TEST_F(Cloak, FileFailuresWriteNothing)
{
    writeFile(path("plain"), std::string(100000, 'a'));
    ASSERT_EQ(encryptFile(path("plain").c_str(), path("sealed").c_str()), CLOAK_OK);
    std::string sealed = readFile(path("sealed"));

    std::string flipped = sealed;
    // Offset 50000 lies deep inside the 100000 bytes of ciphertext, while the change below hits
    // the last byte, in the tag.
    flipped[50000] ^= 1;
    std::string bad_tag = sealed;
    bad_tag.back() ^= 0x80;
    // Thirty bytes are fewer than the 36 of an empty sealed file. The 100 'z' bytes are long
    // enough, so they must be refused for their content.
    const struct {
        const char *what;
        std::string input;
        const char *key;
        int rc;
    } cases[] = {
        {"flipped ciphertext byte", flipped, "keys/device.key", CLOAK_ERR_AUTH},
        {"flipped tag", bad_tag, "keys/device.key", CLOAK_ERR_AUTH},
        {"another key", sealed, "other/device.key", CLOAK_ERR_AUTH},
        {"truncated", sealed.substr(0, 30), "keys/device.key", CLOAK_ERR_FORMAT},
        {"not ours", std::string(100, 'z'), "keys/device.key", CLOAK_ERR_FORMAT},
    };
    // Input and output are written anew each time, so no case sees the result of the one before.
    // Decrypting with the other key path also creates that key, hence the "other" directory in the
    // final count.
    for (const auto &c : cases) {
        useKey(c.key);
        writeFile(path("input"), c.input);
        writeFile(path("out"), "previous");
        EXPECT_EQ(decryptFile(path("input").c_str(), path("out").c_str()), c.rc) << c.what;
        EXPECT_EQ(readFile(path("out")), "previous") << c.what;
    }
    useKey("keys/device.key");
    // A missing input and an output directory that does not exist both give the I/O error; the
    // directory is not created.
    EXPECT_EQ(decryptFile(path("missing").c_str(), path("out").c_str()), CLOAK_ERR_IO);
    EXPECT_EQ(encryptFile(path("plain").c_str(), path("no/such/dir/out").c_str()), CLOAK_ERR_IO);
    // keys, other, plain, sealed, input, out: no temporary files left behind.
    EXPECT_EQ(count_entries(dir_.path()), 6);
}

}  // namespace
