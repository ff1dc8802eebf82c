// Configuration client: loading answers, value lookup, node matching and the node walk.
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a config_object through its own function pointers, from loading an answer to looking
// values up and walking its nodes. The fixture's load() turns text into a payload, passes it to
// the object's load and then calls postLoad; tests that need exact records or damaged bytes build
// the payload themselves and call the object's load directly. Queries read whatever the latest
// load left behind, so each test loads before it asks. The shared answer has eight lines but five
// distinct nodes, with one parameter repeated, one escaped line break and one node without
// parameters.
const char k_answer[] =
    "config.Trace.Common Enable true\n"
    "config.Trace.Common Mode Console\n"
    "config.Trace.VoIP SIPLevel 0\n"
    "config.Trace.VoIP Name line one\\nline two\n"
    "Trace.Short Level 3\n"
    "config.Console.Console6\n"
    "config.Trace-Other X y\n"
    "config.Trace.Common Mode File\n";

// Each test gets a new object, so no answer or half-built request carries over from another test.
class ConfigObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        obj_ = create_config_object(0);
        // A fatal failure here skips the test body but still runs TearDown, which then passes null
        // to free_config_object.
        ASSERT_NE(obj_, nullptr);
    }
    void TearDown() override { free_config_object(obj_); }
    // Hands back the object's own result, so callers can assert on it; postLoad runs even when
    // that load failed.
    int load(uint8_t cmd, const std::string &text)
    {
        std::vector<uint8_t> p = config_text_to_payload(cmd, text);
        // Non-fatal because gtest's ASSERT macros need a function returning void.
        EXPECT_FALSE(p.empty());
        int rc = obj_->load(obj_, p.data(), static_cast<uint32_t>(p.size()));
        obj_->postLoad(obj_);
        return rc;
    }

    config_object *obj_ = nullptr;
};

// Names must match whole and in case: "config.Trace" is only a prefix of loaded nodes, so it has
// no parameters of its own. The two characters backslash and n in the text come back as a real
// line break.
TEST_F(ConfigObject, GetValueIsLiteral)
{
    ASSERT_EQ(load(eResponse, k_answer), 0);
    const struct {
        const char *node, *param, *want;
    } cases[] = {
        {"config.Trace.Common", "Enable", "true"},
        {"config.Trace.Common", "Mode", "File"},  // a repeated parameter keeps its last value
        {"config.Trace.VoIP", "Name", "line one\nline two"},
        {"Trace.Short", "Level", "3"},
        {"config.Trace.Short", "Level", nullptr},  // the "config." retry is the caller's
        {"Trace.Common", "Enable", nullptr},
        {"config.Trace.Common", "enable", nullptr},
        {"config.Trace", "Enable", nullptr},
        {"config.Console.Console6", "Anything", nullptr},
    };
    for (const auto &c : cases) {
        const char *v = obj_->getValue(obj_, c.node, c.param);
        if (c.want)
            EXPECT_STREQ(v, c.want) << c.node << " " << c.param;
        else
            EXPECT_EQ(v, nullptr) << c.node << " " << c.param;
    }
}

// A query matches when it equals a node or stops just before a dot in one. "config.Trace" is
// followed by a dot in "config.Trace.Common" and gives 1; "config.Tra" is followed by "c" and
// gives 0. "Trace" matches through "Trace.Short", not by skipping "config.", as the 0 for
// "Console" shows.
TEST_F(ConfigObject, HasNodeMatchesTheNodeOrBelowAtADot)
{
    ASSERT_EQ(load(eNotify, k_answer), 0);
    const struct {
        const char *node;
        int want;
    } cases[] = {
        {"config.Trace.Common", 1}, {"config.Trace", 1},        {"config", 1},
        {"config.Console", 1},      {"config.Console.Console6", 1}, {"Trace", 1},
        {"config.Tra", 0},          {"config.Trace.Com", 0},    {"config.Console.Console", 0},
        {"config.Trace.Common.X", 0}, {"Console", 0},           {"", 0},
        {"config.Trace-Other", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obj_->hasNode(obj_, c.node), c.want) << c.node;
}

// The last line of the answer names config.Trace.Common again and adds no sixth entry, so valid
// indexes are 0 to 4.
TEST_F(ConfigObject, WalkGivesEachNodeOnceInOrderReceived)
{
    ASSERT_EQ(load(eResponse, k_answer), 0);
    std::vector<std::string> nodes;
    for (int i = 0; i < obj_->nodeCount(obj_); i++)
        nodes.push_back(obj_->nodeAt(obj_, i));
    std::vector<std::string> want = {"config.Trace.Common", "config.Trace.VoIP", "Trace.Short",
                                     "config.Console.Console6", "config.Trace-Other"};
    EXPECT_EQ(nodes, want);
    EXPECT_EQ(obj_->nodeAt(obj_, -1), nullptr);
    EXPECT_EQ(obj_->nodeAt(obj_, 5), nullptr);
}

// Records of one node are gathered even when another node's record lies between them. Z keeps its
// first position but takes its last value, "3".
TEST_F(ConfigObject, ParametersOfANodeInOrderReceived)
{
    std::vector<uint8_t> p = config_codec_encode(
        eNotify, {{std::string("config.B"), std::string("Z"), std::string("1")},
                  {std::string("config.A"), std::nullopt, std::nullopt},
                  {std::string("config.B"), std::string("A"), std::nullopt},
                  {std::string("config.B"), std::string("M"), std::string("two words")},
                  {std::string("config.B"), std::string("Z"), std::string("3")}});
    ASSERT_EQ(obj_->load(obj_, p.data(), static_cast<uint32_t>(p.size())), 0);
    ASSERT_STREQ(obj_->nodeAt(obj_, 0), "config.B");
    ASSERT_EQ(obj_->paramCount(obj_, 0), 3);
    const struct {
        const char *param, *value;
    } want[] = {{"Z", "3"}, {"A", nullptr}, {"M", "two words"}};
    for (int i = 0; i < 3; i++) {
        // Starting from "unset" proves that paramAt writes null for a parameter without a value,
        // rather than leaving the caller's variable alone.
        const char *param = nullptr, *value = "unset";
        ASSERT_EQ(obj_->paramAt(obj_, 0, i, &param, &value), 0);
        EXPECT_STREQ(param, want[i].param);
        if (want[i].value)
            EXPECT_STREQ(value, want[i].value);
        else
            EXPECT_EQ(value, nullptr);
    }
    EXPECT_EQ(obj_->paramCount(obj_, 1), 0) << "a node without parameters";
    // Index 2 is past the two nodes and gives the same 0 as a node without parameters.
    EXPECT_EQ(obj_->paramCount(obj_, 2), 0);
    const char *param = nullptr, *value = nullptr;
    EXPECT_EQ(obj_->paramAt(obj_, 0, 3, &param, &value), -1);
    EXPECT_EQ(obj_->paramAt(obj_, -1, 0, &param, &value), -1);
}

// An absent value reads as null and an empty one as "". Null from getValue therefore doesn't prove
// that the parameter is missing; paramAt still lists it.
TEST_F(ConfigObject, NoneValueReadsAsAbsent)
{
    std::vector<uint8_t> p = config_codec_encode(
        eResponse, {{std::string("config.A"), std::string("P"), std::nullopt}, {std::string("config.A"), std::string("Q"), std::string("")}});
    ASSERT_EQ(obj_->load(obj_, p.data(), static_cast<uint32_t>(p.size())), 0);
    EXPECT_EQ(obj_->getValue(obj_, "config.A", "P"), nullptr);
    EXPECT_STREQ(obj_->getValue(obj_, "config.A", "Q"), "");
    EXPECT_EQ(obj_->hasNode(obj_, "config.A"), 1) << "usable without postLoad";
}

TEST_F(ConfigObject, MalformedLoadLeavesNothingLoaded)
{
    // A good answer goes in first, so the empty results below show that a failed load also
    // discards what was there.
    ASSERT_EQ(load(eResponse, k_answer), 0);
    std::vector<uint8_t> p = config_text_to_payload(eResponse, k_answer);
    // One byte short is enough for the whole payload to be refused; no leading records are kept.
    p.pop_back();
    EXPECT_EQ(obj_->load(obj_, p.data(), static_cast<uint32_t>(p.size())), -1);
    EXPECT_EQ(obj_->nodeCount(obj_), 0);
    EXPECT_EQ(obj_->hasNode(obj_, "config"), 0);

    std::vector<uint8_t> nameless = config_codec_encode(eResponse, {{std::nullopt, std::string("P"), std::string("v")}});
    EXPECT_EQ(obj_->load(obj_, nameless.data(), static_cast<uint32_t>(nameless.size())), -1);
    EXPECT_EQ(obj_->load(obj_, nullptr, 0), -1);
}

// After release the object is empty but can be loaded again. A second load replaces the first
// instead of merging with it, so config.B is gone once config.C arrives.
TEST_F(ConfigObject, ReleaseAndReloadReplaceTheAnswer)
{
    ASSERT_EQ(load(eResponse, k_answer), 0);
    obj_->release(obj_);
    EXPECT_EQ(obj_->nodeCount(obj_), 0);
    EXPECT_EQ(obj_->getValue(obj_, "config.Trace.Common", "Mode"), nullptr);
    ASSERT_EQ(load(eNotify, "config.B P q\n"), 0);
    ASSERT_EQ(load(eNotify, "config.C P r\n"), 0);
    EXPECT_EQ(obj_->hasNode(obj_, "config.B"), 0);
    EXPECT_STREQ(obj_->getValue(obj_, "config.C", "P"), "r");
}

// A request must be opened with begin before add or send. A refused type doesn't prevent a later
// valid begin, and release ends the open request, so add fails again afterwards.
TEST_F(ConfigObject, RequestNeedsBeginAndKnownType)
{
    EXPECT_EQ(obj_->add(obj_, "config.Trace", nullptr, nullptr), -1);
    EXPECT_EQ(obj_->send(obj_), -1);
    EXPECT_EQ(obj_->begin(obj_, 1, 7), -1);
    EXPECT_EQ(obj_->begin(obj_, 1, eGet), 0);
    EXPECT_EQ(obj_->add(obj_, nullptr, nullptr, nullptr), -1);
    // Only the node name is required; parameter and value may both be null.
    EXPECT_EQ(obj_->add(obj_, "config.Trace", nullptr, nullptr), 0);
    obj_->release(obj_);
    EXPECT_EQ(obj_->add(obj_, "config.Trace", nullptr, nullptr), -1);
    EXPECT_EQ(create_config_object(1), nullptr);
    free_config_object(nullptr);
}

}  // namespace
