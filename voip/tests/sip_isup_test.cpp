// SIP-T ISUP bodies: golden bytes, short buffers, release causes and their texts.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_env.h"
#include "sip/call/pbx_isup.h"
#include "testing/Files.h"

namespace {

using bytes = std::vector<uint8_t>;

// Checks ISUP message builders byte for byte, and the lookups from release reasons to causes and
// texts. One table drives two tests: each entry is built into a full-size buffer and compared with
// its golden bytes, then built again into a buffer one byte too small. That second test empties
// the captured log before each entry and then searches it for the builder's refusal.
const std::string g_log = core_test::capture_log("isup.log");

// The builder returns the byte count, or 0 when the message does not fit. It is a plain function
// pointer, so the lambdas in the table cannot capture, and the numbers they pass live at namespace
// scope.
struct isup_case {
    const char *name;
    bytes expected;
    size_t (*build)(uint8_t *buf, size_t size);
    const char *builder; // name in the short-buffer log line
};

// An odd digit count sets 0x80 on the second field, so 3 goes out as 0x83 and the last digit alone
// as 0x05; with four digits the 4 stays 0x04.
const isup_number NUMBER_ODD = {"12345", 3};
const isup_number NUMBER_EVEN = {"1234", 4};

size_t iam_example(uint8_t *b, size_t s)
{
    // The calling number comes first, then the called one: "123" plus end digit F packs low nibble
    // first into 0x21 0xF3.
    isup_iam in = {"4567", "123", 3, 2, 10, 0};
    return Make_IAM(b, s, &in);
}

size_t iam_odd_star_hash(uint8_t *b, size_t s)
{
    // Star packs as 0xB and hash as 0xC, so "*#" gives 0xCB. The odd called number is padded with
    // 0 (0x0F), the odd calling one with F (0xF5), and the final 1 turns 0x13 into 0x17.
    isup_iam in = {"12A*5", "*#0A", 1, 2, 10, 1};
    return Make_IAM(b, s, &in);
}

size_t iam_empty_calling(uint8_t *b, size_t s)
{
    isup_iam in = {"", "1", 1, 2, 10, 0};
    return Make_IAM(b, s, &in);
}

// Causes carry the top bit, so 17 goes out as 0x91; an ACM with a redirection number leaves its
// cause out.
const isup_case cases[] = {
    {"IAM example", {0x01, 0x00, 0x60, 0x00, 0x0A, 0x03, 0x02, 0x06, 0x04, 0x02, 0x10, 0x21, 0xF3, 0x0A, 0x04, 0x03,
                     0x13, 0x54, 0x76, 0x00},
     iam_example, "Make_IAM"},
    // Called "*#0A" + end digit: 5 digits, odd; calling "12A*5": 5 digits, odd, restricted.
    {"IAM odd counts, star, hash, restricted",
     {0x01, 0x00, 0x60, 0x00, 0x0A, 0x03, 0x02, 0x07, 0x05, 0x82, 0x10, 0xCB, 0xA0, 0x0F, 0x0A, 0x05, 0x81, 0x17,
      0x21, 0xBA, 0xF5, 0x00},
     iam_odd_star_hash, "Make_IAM"},
    {"IAM empty calling number",
     {0x01, 0x00, 0x60, 0x00, 0x0A, 0x03, 0x02, 0x05, 0x03, 0x02, 0x10, 0xF1, 0x0A, 0x02, 0x01, 0x13, 0x00},
     iam_empty_calling, "Make_IAM"},
    {"ACM plain", {0x06, 0x16, 0x04, 0x00}, [](uint8_t *b, size_t s) { return Make_ACM(b, s, 0, nullptr, 0, 0); },
     "Make_ACM"},
    {"ACM cause 17", {0x06, 0x16, 0x04, 0x01, 0x12, 0x02, 0x80, 0x91, 0x00},
     [](uint8_t *b, size_t s) { return Make_ACM(b, s, 17, nullptr, 0, 0); }, "Make_ACM"},
    {"ACM flag only", {0x06, 0x16, 0x04, 0x01, 0x29, 0x01, 0x02, 0x00},
     [](uint8_t *b, size_t s) { return Make_ACM(b, s, 0, nullptr, 1, 0); }, "Make_ACM"},
    {"ACM flag and cause", {0x06, 0x16, 0x04, 0x01, 0x29, 0x01, 0x02, 0x12, 0x02, 0x80, 0x90, 0x00},
     [](uint8_t *b, size_t s) { return Make_ACM(b, s, 16, nullptr, 1, 0); }, "Make_ACM"},
    {"ACM odd redirection number",
     {0x06, 0x12, 0x04, 0x01, 0x0C, 0x05, 0x83, 0x10, 0x21, 0x43, 0x05, 0x2C, 0x01, 0xFB, 0x36, 0x01, 0x0A, 0x39,
      0x04, 0x2C, 0xC0, 0x36, 0xC0, 0x00},
     [](uint8_t *b, size_t s) { return Make_ACM(b, s, 17, &NUMBER_ODD, 1, 0x0A); }, "Make_ACM"},
    {"REL cause 16", {0x0C, 0x02, 0x00, 0x02, 0x80, 0x90}, [](uint8_t *b, size_t s) { return Make_REL(b, s, 16); },
     "Make_REL"},
    {"CPG hold", {0x2C, 0x02, 0x01, 0x2C, 0x01, 0xF9, 0x00},
     [](uint8_t *b, size_t s) { return Make_CPG(b, s, nullptr, 2, 0xF9); }, "Make_CPG"},
    {"CPG even forwarding number",
     {0x2C, 0x02, 0x01, 0x0C, 0x04, 0x04, 0x10, 0x21, 0x43, 0x2C, 0x01, 0xE9, 0x36, 0x01, 0x12, 0x39, 0x04, 0x2C,
      0xC0, 0x36, 0xC0, 0x00},
     [](uint8_t *b, size_t s) { return Make_CPG(b, s, &NUMBER_EVEN, 2, 0xE9); }, "Make_CPG"},
    {"ANM", {0x09, 0x00}, [](uint8_t *b, size_t s) { return Make_ANM(b, s); }, "Make_ANM"},
};

}  // namespace

TEST(Isup, BuildersWriteTheirGoldenBytes)
{
    for (const isup_case &c : cases) {
        uint8_t buf[ISUP_BUFFER_SIZE];
        size_t n = c.build(buf, sizeof buf);
        EXPECT_EQ(c.expected, bytes(buf, buf + n)) << c.name;
    }
}

TEST(Isup, ABufferOneByteShortGetsNothing)
{
    for (const isup_case &c : cases) {
        truncate(g_log.c_str(), 0);
        // The IAM example has 20 bytes, so it gets 19 and must log "Make_IAM() not enough
        // obuf_size 19 < ".
        size_t size = c.expected.size() - 1;
        // Guard bytes after the short buffer show any write past it.
        bytes buf(size + 8, 0xEE);
        EXPECT_EQ(0u, c.build(buf.data(), size)) << c.name;
        // Even the bytes that would have fitted must stay untouched.
        EXPECT_EQ(bytes(buf.size(), 0xEE), buf) << c.name << ": wrote into the buffer";
        std::string needed = std::string(c.builder) + "() not enough obuf_size " + std::to_string(size) + " < ";
        EXPECT_NE(std::string::npos, phone_test::readFile(g_log).find(needed)) << c.name;
    }
}

TEST(Isup, ReleaseCausesAndTheirTexts)
{
    // Reasons can share a cause: 6 and 21 both give 3.
    const struct {
        int reason, cause;
        const char *text;
    } table[] = {
        {1, 16, "Normal call clearing"}, {3, 17, "User busy"},          {5, 41, "Temporary failure"},
        {6, 3, "No route to destination"}, {9, 1, "Unassigned (unallocated) number"},
        {14, 19, "User alerting, no answer"}, {18, 112, "Call completed elsewhere"}, {20, 113, "Do not disturb"},
        {21, 3, "No route to destination"}, {22, 16, "Normal call clearing"},
    };
    for (const auto &t : table) {
        EXPECT_EQ(t.cause, release_cause_of(t.reason)) << t.reason;
        EXPECT_STREQ(t.text, release_cause_text(t.reason)) << t.reason;
    }
    // The lookup ignores the top bit that the builders set, so 0x91 reads as 17; a code without a
    // text gives a question mark and its number.
    EXPECT_STREQ("User busy", q850_cause_text(0x80 | 17));
    EXPECT_STREQ("?04", q850_cause_text(4));
}
