// frametool against the real broker: payload building, waiting, time-outs, configuration fetch.
#include <gtest/gtest.h>

#include "frame_text.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using phone_test::BrokerProcess;
using phone_test::BusClient;
using phone_test::ChildProcess;
using phone_test::readFile;
using phone_test::rootPath;
using phone_test::RunRoot;

namespace {

const std::string kTool = phone_test::buildPath("sim/frametool/frametool");

std::vector<uint8_t> unhex(const std::string &text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string hex(const std::vector<uint8_t> &bytes, size_t from = 0)
{
    std::string out;
    char b[3];
    for (size_t i = from; i < bytes.size(); i++) {
        snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

class FrametoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRoot::shared();
        ASSERT_TRUE(broker_.start());
    }

    // Runs the tool to its end; returns its exit status, its output in *out.
    int run(std::vector<std::string> args, std::string *out = nullptr, int timeout_ms = 10000)
    {
        std::string file = rootPath("/tmp/frametool.out");
        unlink(file.c_str());
        args.insert(args.begin(), kTool);
        ChildProcess tool;
        int rc = tool.start(args, file) ? tool.exitCode(timeout_ms) : -1;
        if (out)
            *out = readFile(file);
        return rc;
    }

    // Starts the tool in the background (--verbose) and waits for its ready line.
    void start(ChildProcess &tool, std::vector<std::string> args, const std::string &out)
    {
        unlink(out.c_str());
        args.insert(args.begin(), kTool);
        args.push_back("--verbose");
        tool.start(args, out);
        EXPECT_TRUE(tool.waitOutput("frametool: ready", 5000)) << readFile(out);
    }

    BrokerProcess broker_;
};

TEST_F(FrametoolTest, BuildsPayloadsFromFields)
{
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    struct {
        std::vector<std::string> fields;
        const char *payload;
    } cases[] = {
        {{"--cmd", "80", "--u32", "6", "--i32", "-1"}, "5006000000ffffffff"},
        {{"--cmd", "95", "--fixed", "4:ab", "--str", "x", "--u16", "0x1234", "--u8", "7"}, "5f616200007800341207"},
        {{"--hex", "de ad:be-ef", "--zero", "2"}, "deadbeef0000"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--as", "voip", "--to", "phone"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        std::string out;
        ASSERT_EQ(0, run(args, &out)) << out;
        std::vector<uint8_t> f;
        ASSERT_TRUE(phone.recv(f, 2000));
        EXPECT_EQ(MODULE_VOIP, f[2]);
        EXPECT_EQ(MODULE_PHONE, f[3]);
        EXPECT_EQ(c.payload, hex(f, BROKER_HEADER_LEN));
    }
}

TEST_F(FrametoolTest, WaitsForACommandThroughItsGroupAndPrintsFrames)
{
    std::string out = rootPath("/tmp/listener.out");
    ChildProcess tool;
    start(tool, {"--as", "voip", "--join", "0x81", "--wait-cmd", "95", "--timeout", "5000"}, out);
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(phone.send(0x81, {92, 1}, 7));
    ASSERT_TRUE(phone.send(MODULE_VOIP, {95, 0xAB}, 8));
    ASSERT_TRUE(phone.send(MODULE_VOIP, {96}, 9));  // after the awaited one: not waited for
    EXPECT_EQ(0, tool.exitCode(5000));
    std::string text = readFile(out);
    EXPECT_NE(std::string::npos,
              text.find("src=6 dst=5 seq=7 len=2 cmd=92 hex=5c01 # Phone module -> VOIP module: eCallEnd\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("src=6 dst=5 seq=8 len=2 cmd=95 hex=5fab # Phone module -> VOIP module: "
                                           "eCallInvite\n"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("cmd=96")) << text;
}

TEST_F(FrametoolTest, ExitStatusTellsTimeOutAndErrors)
{
    // Status 1 is the time-out's; run() waits a bounded time for the tool to end.
    EXPECT_EQ(1, run({"--as", "media", "--wait", "1", "--timeout", "200"}));

    // The broker's error notice for a misaddressed frame is a frame like any other.
    std::string out;
    EXPECT_EQ(0, run({"--as", "media", "--to", "0x20", "--cmd", "1", "--wait-cmd", "9"}, &out));
    EXPECT_NE(std::string::npos, out.find("src=0 dst=7 seq=0 len=3 cmd=9 hex=09fd20")) << out;

    const std::vector<std::string> bad[] = {
        {"--cmd", "1"},                      // payload before --to
        {"--to", "voip"},                    // frame without payload
        {"--to", "voip", "--hex", "zz"},     // not hex
        {"--to", "voip", "--cmd", "256"},    // not a byte
        {"--as", "0"},                       // the broker is no module to be
        {"--join", "5"},                     // a module is no group
        {"--get", "config", "--wait", "1"},  // --get waits by itself
        {"stray"},
    };
    for (const auto &args : bad)
        EXPECT_EQ(2, run(args)) << args[0];
}

TEST_F(FrametoolTest, GetPrintsTheConfigurationAnswer)
{
    BusClient config(MODULE_CONFIG);
    ASSERT_TRUE(config.connect(broker_.socketPath(MODULE_CONFIG)));
    std::string out = rootPath("/tmp/get.out");
    ChildProcess tool;
    ASSERT_TRUE(tool.start({kTool, "--as", "cli", "--get", "config.Trace", "--get", "Monitoring"}, out));

    std::vector<uint8_t> req;
    ASSERT_TRUE(config.recv(req, 5000));
    EXPECT_EQ(MODULE_CLI, req[2]);
    // Written from the layout: eGet (1), u32 count, then per item node, parameter and value,
    // each a u32 length and its bytes or ff ff ff ff for none; little-endian.
    EXPECT_EQ("01" "02000000"
              "0c000000" "636f6e6669672e5472616365" "ffffffff" "ffffffff"  // "config.Trace"
              "0a000000" "4d6f6e69746f72696e67" "ffffffff" "ffffffff",     // "Monitoring"
              hex(req, BROKER_HEADER_LEN));

    // The answer, eResponse (5), likewise by hand.
    const std::string common = "13000000" "636f6e6669672e54726163652e436f6d6d6f6e";  // "config.Trace.Common"
    const std::vector<uint8_t> answer = unhex(
        "05" "04000000" +
        common + "04000000" "4d6f6465" "04000000" "46696c65" +                    // Mode File
        common + "03000000" "4f6464" "11000000" "7461620968657265" "0a6e756c00656e645c" +  // Odd, 17 bytes with a NUL
        "10000000" "4d6f6e69746f72696e672e456d707479" "ffffffff" "ffffffff" +   // Monitoring.Empty
        common + "07000000" "4e6f56616c7565" "ffffffff");                         // NoValue (none)
    ASSERT_TRUE(config.send(MODULE_CLI, answer));

    EXPECT_EQ(0, tool.exitCode(5000));
    EXPECT_EQ("config.Trace.Common\tMode\tFile\n"
              "config.Trace.Common\tOdd\ttab\\there\\nnul\\x00end\\\\\n"
              "Monitoring.Empty\n"
              "config.Trace.Common\tNoValue\t(none)\n",
              readFile(out));
}

TEST(FrametoolText, MalformedConfigurationAnswersAreRefused)
{
    config_item it;
    it.node = "n";
    it.param = "p";
    std::vector<uint8_t> good = config_codec_encode(5, {it});
    std::vector<config_item> items;
    ASSERT_EQ(0, frame_decode_config_answer(good.data(), good.size(), &items));
    ASSERT_EQ(1u, items.size());

    for (size_t cut = 0; cut < good.size(); cut++)
        EXPECT_EQ(-1, frame_decode_config_answer(good.data(), cut, &items)) << "cut at " << cut;
    std::vector<uint8_t> lying = good;
    lying[1] = 0xFF;  // count far beyond the bytes
    EXPECT_EQ(-1, frame_decode_config_answer(lying.data(), lying.size(), &items));
    std::vector<uint8_t> no_node = {5, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(-1, frame_decode_config_answer(no_node.data(), no_node.size(), &items));
}

TEST(FrametoolNoBroker, ReportsTheMissingBroker)
{
    std::string file = rootPath("/tmp/nobroker.out");
    ChildProcess tool;
    ASSERT_TRUE(tool.start({kTool, "--socket", "/var/run/absent.sock", "--connect-timeout", "300", "--wait", "1"}, file));
    int rc = tool.exitCode(5000);
    EXPECT_EQ(2, rc);
    EXPECT_NE(std::string::npos, readFile(file).find("broker did not serve")) << readFile(file);
}

}  // namespace
