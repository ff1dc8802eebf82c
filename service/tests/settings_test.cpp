// Setting readers and the application of trace settings, on config_objects loaded from
// encoded answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <phone/config_text.h>
#include <phone/sundry.h>

#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "service/Configuration.h"
#include "service/Logger.h"

using namespace Probe;

namespace {

// A loaded config_object holding the items of text (tree-file form); freed with the holder.
struct Loaded {
    // Encodes the text as a message with command cmd, 5 for an answer or 6 for a change notice,
    // then loads it. EXPECT is used because gtest's ASSERT macros return from the function, which
    // a constructor does not allow; a failed load therefore marks the test failed but lets it run
    // on.
    explicit Loaded(const std::string &text, uint8_t cmd = 5)
    {
        object = create_config_object(0);
        std::vector<uint8_t> payload = config_text_to_payload(cmd, text);
        EXPECT_FALSE(payload.empty()) << text;
        EXPECT_EQ(0, object->load(object, payload.data(), static_cast<uint32_t>(payload.size())));
        object->postLoad(object);
    }
    ~Loaded() { Configuration::freeConfigObject(object); }
    config_object *object;
};

// Longer than a string cell takes: the Long case below expects exactly SERVICE_STRING_SETTING_LEN
// characters of it.
const std::string kLong(1500, 'x');

TEST(ServiceSettingReaders, ReadValuesAsTheCellsDefine)
{
    // Nodes are stored both with and without the "config." prefix, so the lookups below meet both
    // forms.
    Loaded answer("Trace.Common Enable True\n"
                  "Trace.Common Mode Console\n"
                  "config.Trace.Probe Error true\n"
                  "config.Trace.Probe Warning false\n"
                  "config.Trace.Probe Info yes\n"
                  "config.System.Probe Count 42\n"
                  "config.System.Probe Bad abc\n"
                  "config.System.Probe Neg -7\n"
                  "config.System.Probe Long " + kLong + "\n"
                  "config.System.Probe Empty\n"
                  "config.System.Probe Flag 1\n"
                  "config.System.Probe NoFlag 0\n");
    config_object *o = answer.object;

    struct BoolCase {
        const char *node, *param;
        bool found;
        int value;
    } const bools[] = {
        {"config.Trace.Common", "Enable", true, 0},  // only the exact text "true" is true
        {"config.Trace.Probe", "Error", true, 1},
        {"config.Trace.Probe", "Warning", true, 0},
        {"config.Trace.Probe", "Info", true, 0},
        {"config.Trace.Probe", "Debug", false, 7},  // absent: untouched
    };
    // Each cell starts with value 7, which no reader result equals. A parameter that is present
    // but not "true" thus shows as 0, while an absent one leaves 7 and a clear set byte.
    for (const auto &c : bools) {
        BoolSetting cell{0, 7};
        EXPECT_EQ(c.found, Configuration::readBool(cell, o, c.node, c.param)) << c.param;
        EXPECT_EQ(c.found ? 1 : 0, cell.set) << c.param;
        EXPECT_EQ(c.value, cell.value) << c.param;
    }

    struct IntCase {
        const char *param;
        bool found;
        int value;
    } const ints[] = {{"Count", true, 42}, {"Bad", true, 0}, {"Neg", true, -7}, {"Missing", false, 99}};
    // The start value 99 separates "absent" from "not a number": Missing keeps 99 and reports
    // false, while Bad ("abc") counts as found, sets the cell and reads as 0.
    for (const auto &c : ints) {
        IntSetting cell{0, 99};
        EXPECT_EQ(c.found, Configuration::readInt(cell, o, "config.System.Probe", c.param)) << c.param;
        EXPECT_EQ(c.found ? 1 : 0, cell.set) << c.param;
        EXPECT_EQ(c.value, cell.value) << c.param;
    }

    struct StringCase {
        const char *node, *param;
        bool found;
        std::string value;
    } const strings[] = {
        {"config.Trace.Common", "Mode", true, "Console"},
        {"config.System.Probe", "Long", true, std::string(SERVICE_STRING_SETTING_LEN, 'x')},
        {"config.System.Probe", "Empty", true, ""},
        {"config.System.Probe", "Missing", false, "old"},
    };
    for (const auto &c : strings) {
        StringSetting cell{};
        std::memset(cell.value, 'y', sizeof(cell.value));  // no terminator unless the reader writes one
        std::strcpy(cell.value, "old");
        EXPECT_EQ(c.found, Configuration::readString(cell, o, c.node, c.param)) << c.param;
        EXPECT_EQ(c.found ? 1 : 0, cell.set) << c.param;
        // A missing parameter leaves the cell alone, so its last byte is still the 'y' filler and
        // the terminator is checked only for values that were found.
        if (c.found) {
            EXPECT_EQ('\0', cell.value[sizeof(cell.value) - 1]) << c.param;
        }
        EXPECT_EQ(c.value, std::string(cell.value)) << c.param;
    }

    // Bit 0x10 lies outside the masks used here and must survive. Flag "1" sets mask 0x3, giving
    // 0x13; NoFlag "0" clears mask 0x1, giving 0x12; a missing parameter changes nothing.
    uint32_t flags = 0x10;
    EXPECT_TRUE(Configuration::readFlag(flags, 0x3, o, "config.System.Probe", "Flag"));
    EXPECT_EQ(0x13u, flags);
    EXPECT_TRUE(Configuration::readFlag(flags, 0x1, o, "config.System.Probe", "NoFlag"));
    EXPECT_EQ(0x12u, flags);
    EXPECT_FALSE(Configuration::readFlag(flags, 0x2, o, "config.System.Probe", "Missing"));
    EXPECT_EQ(0x12u, flags);

    // The "config." prefix is dropped when the object holds the node without it.
    EXPECT_STREQ("Console", Configuration::findValue(o, "config.Trace.Common", "Mode"));
    // The fallback works one way only: a prefix is dropped but not added, so a node held as
    // "config.Trace.Probe" is not found under the short name.
    EXPECT_EQ(nullptr, Configuration::findValue(o, "Trace.Probe", "Error"));
}

// Applies configuration texts to the shared Configuration and Logger instances. Their state
// carries over from one apply() to the next, so the order of steps within a test matters.
class ServiceTraceApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        phone_test::RunRoot::shared();
        m_config = Configuration::getInstance();
        m_logger = Logger::getInstance();
    }
    // The loaded object is freed on return, so whatever a test checks afterwards has to live in
    // the settings or the logger.
    void apply(const std::string &text, uint8_t cmd = 5)
    {
        Loaded answer(text, cmd);
        m_config->applyConfig(answer.object);
    }
    // Writes a marker line and tells whether it reached /var/log/<file>.
    static bool logsTo(const std::string &file, const char *marker)
    {
        // Written at error level, which stays enabled in each level set the test expects, so a
        // missing marker points to the output and not to the level.
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "test", __LINE__, "%s", marker);
        return phone_test::readFile(phone_test::rootPath("/var/log/" + file)).find(marker) != std::string::npos;
    }
    Configuration *m_config;
    Logger *m_logger;
};

TEST_F(ServiceTraceApply, LoggerReadyOnlyWithCommonSectionAndLaterNoticesKeepEarlierValues)
{
    // A known starting level: the first apply names only Debug and Warning, and the error bit set
    // here is expected to remain beside them.
    logSetLevel(LOG_FLAG_ERROR);
    // Levels without the Common section: not ready, so the start sequence keeps asking.
    apply("config.Trace.Probe Debug true\nconfig.Trace.Probe Warning true\n");
    EXPECT_FALSE(m_logger->isReady());
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_DEBUG, logGetLevel());

    // This answer carries only the Common section, and that alone makes the logger ready; the
    // levels came with the answer before.
    apply("Trace.Common Enable true\nTrace.Common Mode probe.log\n");
    EXPECT_TRUE(m_logger->isReady());
    EXPECT_TRUE(logsTo("probe.log", "first marker"));

    // A change notice (6) that only clears Debug also re-applies the earlier output.
    logSetOutput(1, "other.log");
    // The notice names neither Warning nor the mode. Warning must stay on from the first answer,
    // and the stored mode must bring output back from other.log to probe.log.
    apply("config.Trace.Probe Debug false\n", 6);
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_WARNING, logGetLevel());
    EXPECT_TRUE(logsTo("probe.log", "second marker"));
    EXPECT_FALSE(phone_test::readFile(phone_test::rootPath("/var/log/other.log")).find("second marker") !=
                 std::string::npos);

    // The program's own cells: read, then their set bytes cleared, values kept.
    apply("config.System.Probe Name alpha\n");
    // The name was read and its set byte cleared by resetFlags(), yet the text remains. The trace
    // mode differs: its set byte is still 1 from the earlier answer, although this text has no
    // trace items.
    EXPECT_STREQ("alpha", m_config->getSettings().name.value);
    EXPECT_EQ(0, m_config->getSettings().name.set);
    EXPECT_EQ(1, m_config->getSettings().trace.commonMode.set);
    logSetOutput(1, "Telnet");
}

}  // namespace
