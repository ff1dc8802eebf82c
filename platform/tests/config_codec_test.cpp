// Configuration wire encoding and the tree file's text form, both directions.
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using opt = std::optional<std::string>;

// Compares the optionals themselves, so an absent field and an empty string count as different.
// Order matters too.
bool same(const std::vector<config_item> &a, const std::vector<config_item> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].node != b[i].node || a[i].param != b[i].param || a[i].value != b[i].value)
            return false;
    return true;
}

// Holds each byte value once, zero included, so code that treats a value as a C string would lose
// everything.
std::string all_bytes()
{
    std::string s;
    for (int c = 0; c < 256; c++)
        s += static_cast<char>(c);
    return s;
}

// Covers absent against empty fields, blanks at the ends, line breaks, backslashes and UTF-8. The
// round-trip test picks the all-bytes item by its index 7, so new items belong after it.
std::vector<config_item> sample_items()
{
    return {
        {opt("config.Trace.Common"), opt("Mode"), opt("Console")},
        {opt("config.Trace"), std::nullopt, std::nullopt},
        {opt("config.X"), opt("Name"), opt("  two  blanks inside and at ends ")},
        {opt("config.X"), opt("Lines"), opt("first\nsecond\r\n\tthird\\")},
        {opt("config.X"), opt("Utf8"), opt("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x9e")},
        {opt("config.X"), opt("Empty"), opt("")},
        {opt("config.X"), opt("None"), std::nullopt},
        {opt("config.X"), opt("Bytes"), opt(all_bytes())},
        {std::nullopt, std::nullopt, std::nullopt},
    };
}

// Pins the layout: a command byte, a four-byte count with the low byte first, then node, param and
// value, each behind a four-byte length. Length 0 is an empty string, and 0xFFFFFFFF marks an
// absent one with no bytes following.
TEST(ConfigCodec, ExactBytesOfAGetRequest)
{
    std::vector<uint8_t> p = config_codec_encode(eGet, {{opt("ab"), std::nullopt, opt("")}});
    std::vector<uint8_t> want = {1, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(p, want);
}

// Runs an empty list, the whole sample and the all-bytes item alone through several commands, as
// the encoding of items must not depend on the command byte.
TEST(ConfigCodec, EveryItemSurvivesARoundTrip)
{
    const std::vector<std::vector<config_item>> cases = {{}, sample_items(), {sample_items()[7]}};
    for (uint8_t cmd : {uint8_t(eGet), uint8_t(eResponse), uint8_t(eNotify), uint8_t(eSetAndSave)})
        for (const auto &items : cases) {
            std::vector<uint8_t> p = config_codec_encode(cmd, items);
            uint8_t got_cmd = 0;
            std::vector<config_item> got;
            ASSERT_EQ(config_codec_decode(p.data(), p.size(), &got_cmd, &got), 0);
            EXPECT_EQ(got_cmd, cmd);
            EXPECT_TRUE(same(got, items));
        }
}

TEST(ConfigCodec, CommandByteAloneHasNoItems)
{
    const uint8_t applied[] = {eConfigApplied};
    uint8_t cmd = 0;
    // Filled beforehand to show that decoding clears what the caller's vector held.
    std::vector<config_item> items = sample_items();
    ASSERT_EQ(config_codec_decode(applied, 1, &cmd, &items), 0);
    EXPECT_EQ(cmd, eConfigApplied);
    EXPECT_TRUE(items.empty());
}

TEST(ConfigCodec, EveryTruncationIsRejected)
{
    std::vector<uint8_t> p = config_codec_encode(eResponse, sample_items());
    // Starts at 2 because a lone command byte is a valid payload. Even when the cut falls in the
    // last item, the items already read must not be handed out.
    for (size_t len = 2; len < p.size(); len++) {
        // A copy of exactly len bytes, so a read past the end shows under the sanitizers.
        std::vector<uint8_t> cut(p.begin(), p.begin() + static_cast<long>(len));
        uint8_t cmd;
        std::vector<config_item> items;
        ASSERT_EQ(config_codec_decode(cut.data(), cut.size(), &cmd, &items), -1) << "length " << len;
        EXPECT_TRUE(items.empty());
    }
}

TEST(ConfigCodec, MalformedPayloadsAreRejected)
{
    // The forged count claims 0x7FFFFFFF items in a payload of 17 bytes, though each item needs at
    // least 12 for its lengths, so storage must not be sized from it unchecked. The length
    // 0xFFFFFFF0 is just below the absent marker and would wrap if added to a 32-bit offset.
    const struct {
        const char *what;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"empty", {}},
        {"count without items", {5, 1, 0, 0, 0}},
        {"forged huge count", {5, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"field longer than the payload", {5, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"trailing bytes", {5, 0, 0, 0, 0, 7}},
        {"short count", {5, 0, 0}},
    };
    for (const auto &c : cases) {
        uint8_t cmd;
        std::vector<config_item> items;
        EXPECT_EQ(config_codec_decode(c.payload.data(), c.payload.size(), &cmd, &items), -1) << c.what;
    }
}

TEST(ConfigText, ValuesSurviveEscaping)
{
    for (const config_item &it : sample_items()) {
        // Items without a node or a value are left out; the text form gives a parameter without a
        // value back as an empty string.
        if (!it.node || !it.value)
            continue;
        std::string line = config_text_format_line(it);
        // One item is one line of the file, so a raw line break in a value would split it. Blanks
        // at the ends need escaping as well, because the parser trims them.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        config_item back;
        ASSERT_EQ(config_text_parse_line(line, &back), 1) << line;
        EXPECT_EQ(back.node, it.node);
        EXPECT_EQ(back.param, it.param);
        EXPECT_EQ(back.value, it.value) << line;
    }
}

TEST(ConfigText, LinesParse)
{
    const struct {
        const char *line;
        int rc;
        opt node, param, value;
    } cases[] = {
        {"config.Trace.Common Enable true", 1, opt("config.Trace.Common"), opt("Enable"), opt("true")},
        {"  config.A   Name   Ann  Lee  ", 1, opt("config.A"), opt("Name"), opt("Ann  Lee")},
        {"config.A\tName\tx\\ty\\\\z\\x41", 1, opt("config.A"), opt("Name"), opt("x\ty\\zA")},
        {"config.A Name", 1, opt("config.A"), opt("Name"), opt("")},
        {"config.A Name a # not a comment\r", 1, opt("config.A"), opt("Name"), opt("a # not a comment")},
        {"config.Console.Console1", 1, opt("config.Console.Console1"), std::nullopt, std::nullopt},
        {"# config.A Name x", 0, std::nullopt, std::nullopt, std::nullopt},
        {"   ", 0, std::nullopt, std::nullopt, std::nullopt},
        {"config.A Name bad\\q", -1, std::nullopt, std::nullopt, std::nullopt},
        {"config.A Name bad\\x4", -1, std::nullopt, std::nullopt, std::nullopt},
        {"config..A Name x", -1, std::nullopt, std::nullopt, std::nullopt},
        {"config.A. Name x", -1, std::nullopt, std::nullopt, std::nullopt},
        {"config.A Na\\me x", -1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        config_item it;
        ASSERT_EQ(config_text_parse_line(c.line, &it), c.rc) << c.line;
        // The contents of the item are checked only when the line yielded one.
        if (c.rc != 1)
            continue;
        EXPECT_EQ(it.node, c.node) << c.line;
        EXPECT_EQ(it.param, c.param) << c.line;
        EXPECT_EQ(it.value, c.value) << c.line;
    }
}

TEST(ConfigText, WholeTextReportsTheBadLine)
{
    std::vector<config_item> items;
    int bad = 0;
    EXPECT_EQ(config_text_parse("# head\nconfig.A B c\nconfig.A B \\z\n", &items, &bad), -1);
    EXPECT_EQ(bad, 3);
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(config_text_parse("config.A B c\n\nconfig.D\n", &items, &bad), 0);
    EXPECT_EQ(items.size(), 2u);
}

}  // namespace
