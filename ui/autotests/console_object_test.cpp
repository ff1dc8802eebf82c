// The console object and its monitoring handler over a recording line: what a received
// frame runs, how due requests are packed, the information answers that configure a module,
// and the monitoring answers' exact lengths. The module's side is played by the test with
// the simulator's own encoder; the 10 ms clock is driven by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtBaseCommand.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ReceivedFrame.h"
#include "database/Monitoring.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

// Counts matches that may overlap, since the search resumes one character after each hit: "aa" in
// "aaa" counts 2.
size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Nothing runs by itself here: a request leaves when a test calls sendCycle, time passes when it
// calls queueTick, and an answer arrives through fromModule.
class ConsoleObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        console = std::make_unique<ExtBaseConsole>(1, nullptr, nullptr, &line);
    }

    // A frame from module 1 as the receiver hands it on.
    void fromModule(const Bytes &payload)
    {
        Bytes frame = consolesim::encodeFrame(1, payload);
        console->processIncomingMessage(ReceivedFrame(frame.data()));
    }

    // Runs op on another thread (as the scanner or the console's thread would), lets the
    // send cycle write its request and answers it with value, or not at all when value is
    // null. Returns op's result.
    template <typename R>
    R exchange(std::function<R()> op, const Bytes *value, uint8_t cmd = 0)
    {
        ExtBaseCommand *handler = console->handler(cmd);
        console->sendCycle();  // what the full configuration left due goes first
        const size_t before = line.sent().size();
        // op blocks until its answer or time-out, and this thread has to provide both, so calling
        // op directly would hang.
        auto result = std::async(std::launch::async, op);
        // Without this wait sendCycle could run before op has queued its request and find nothing
        // to send. The count of 1 also requires that the handler has no other request open.
        EXPECT_TRUE(phone_test::waitFor([&] { return handler->pending() == 1; }, 5000));
        console->sendCycle();
        EXPECT_EQ(before + 1, line.sent().size());
        const QByteArray request = line.sent().back().second;
        if (value) {
            // The answer repeats the request's number (byte 0) and sets the top bit of its op
            // (byte 2), so op 3 is answered with 0x83.
            fromModule(consolesim::singlePayload(
                Tlv{static_cast<uint8_t>(request[0]), cmd, static_cast<uint8_t>(request[2] | 0x80), *value}));
        } else {
            for (int tick = 0; tick < 2100 && result.wait_for(std::chrono::seconds(0)) != std::future_status::ready; tick++) {
                console->sendCycle();
                console->queueTick();
            }
        }
        // Checked before get(), which would wait without limit. It is an EXPECT because gtest's
        // ASSERT macros need a function returning void.
        EXPECT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
        return result.get();
    }
    // The result tells whether an answer came at all, not whether its content was accepted; a
    // value of the wrong length still gives true.
    bool info(const Bytes &value)
    {
        return exchange<bool>([this] { return console->updateInfo(); }, &value);
    }
    // The events the console posted to itself (a full configuration among them).
    void runEvents()
    {
        RefusingModule module(*console, line);
        // No event loop runs in these tests, so a posted configuration stays queued until this
        // call.
        QCoreApplication::processEvents();
    }

    // Members are destroyed from the bottom up: the console goes before the line it holds a
    // pointer to, and the log outlives both.
    phone_test::LogCapture log;
    RecordingLine line;
    std::unique_ptr<ExtBaseConsole> console;
};

}  // namespace

TEST_F(ConsoleObjectTest, ContainerRunsItsTlvsInOrderAndUnknownCommandsAreSkipped)
{
    ResponseHolder holder;
    auto echo = std::async(std::launch::async, [this] { console->monitoring()->echo("ping"); });
    ASSERT_TRUE(phone_test::waitFor([&] { return console->monitoring()->pending() == 1; }, 5000));
    console->sendCycle();
    // The console picks the number, so it is read back from the sent request; the answer below
    // must carry the same one to release echo.
    const uint8_t num = static_cast<uint8_t>(line.sent().back().second[0]);
    // Drops what sending logged, so the positions compared below come from the received container
    // alone.
    log.take();
    fromModule(consolesim::containerPayload({Tlv{num, 0, 0x83, text("ping")}, Tlv{9, 4, 1, {}}, Tlv{3, 7, 0, {}}}));
    ASSERT_EQ(std::future_status::ready, echo.wait_for(std::chrono::seconds(5)));
    // Taken only after echo has returned, so that anything it logs before returning is included.
    const std::string seen = log.take();
    const size_t monitoring = seen.find("Console 1, TLV NUM: " + std::to_string(num) + ", CMD: 0x0, OP 0x83");
    const size_t event = seen.find("Console 1, TLV NUM: 9, CMD: 0x4, OP 0x1");
    ASSERT_NE(std::string::npos, monitoring) << seen;
    ASSERT_NE(std::string::npos, event) << seen;
    EXPECT_LT(monitoring, event);
    EXPECT_NE(std::string::npos, seen.find("Unknown incoming command: 7"));
    EXPECT_NE(std::string::npos, seen.find("Echo: ping"));
}

TEST_F(ConsoleObjectTest, DueRequestsArePackedByTheContainerRule)
{
    auto packable = [](uint8_t op, int size) {
        PacketHandle h;
        h.cmd = 2;
        h.op = op;
        h.value = QByteArray(size, 'v');
        h.packable = true;
        return h;
    };
    ExtBaseCommand *config = console->handler(2);
    config->sendRequest(packable(1, 4));
    console->sendCycle();
    ASSERT_EQ(1u, line.sent().size());
    // A lone request is number, command, op and then the value, with no length field.
    EXPECT_EQ(Bytes({0, 2, 1, 'v', 'v', 'v', 'v'}), bytesOf(line.sent()[0].second)) << "one TLV travels alone";

    line.clear();
    config->sendRequest(packable(2, 1));
    config->sendRequest(packable(3, 0));
    console->sendCycle();
    ASSERT_EQ(1u, line.sent().size());
    // The container starts with its own three bytes 0, 5, 0. Each TLV then has number, command, op
    // and a two-byte length, low byte first, before its value, so it takes 5 bytes more than the
    // value.
    EXPECT_EQ(Bytes({0, 5, 0, 1, 2, 2, 1, 0, 'v', 2, 2, 3, 0, 0}), bytesOf(line.sent()[0].second)) << "two share a container";

    // Payload sizes are 3 for the container plus 5 and the value for each TLV. Two values of 2000
    // give 3 + 2005 + 2005 = 4013; a third would pass 5120, so it starts a new container of 3 +
    // 2005 = 2008. With 5112 the container is exactly 5120 and even an empty value has to go into
    // the next one.
    const struct {
        const char *what;
        std::vector<int> values;
        std::vector<int> payloads;
    } cases[] = {
        {"three of 2000 bytes: 4013, then a second container", {2000, 2000, 2000}, {4013, 2008}},
        {"a container fills up to 5120 bytes", {5112, 0}, {5120, 8}},
        {"a 5114-byte value still joins", {5114, 1}, {5122, 9}},
        {"a 5115-byte value travels alone at its turn", {1, 5115, 2}, {5118, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        line.clear();
        QList<PacketHandle> list;
        for (int size : c.values)
            list.append(packable(0, size));
        // 5120 is no hard cap: a 5114-byte value gives 3 + 5119 = 5122. A 5115-byte value goes as
        // a plain request of 3 + 5115 = 5118 and leaves the open container open, so the values of
        // 1 and 2 bytes around it still share one, 3 + 6 + 7 = 16, which is sent after it.
        console->sendTLVs(list);
        std::vector<int> sizes;
        for (const auto &sent : line.sent())
            sizes.push_back(sent.second.size());
        EXPECT_EQ(c.payloads, sizes);
    }
}

TEST_F(ConsoleObjectTest, BootModeThenRunningConfiguresTheModuleOnce)
{
    ASSERT_TRUE(info(infoValue(0, "KM4000000001")));
    runEvents();
    EXPECT_EQ(0u, occurrences(log.all(), "[Console 1] Full configuration"));
    EXPECT_EQ("Boot mode", Monitoring::instance().getValueById("Consoles", 1, "state").toStdString());

    ASSERT_TRUE(info(infoValue(1, "KM4000000001")));
    runEvents();
    EXPECT_EQ(1u, occurrences(log.all(), "[Console 1] Full configuration"));
    EXPECT_TRUE(console->isConfigured());
    EXPECT_EQ("App runing", Monitoring::instance().getValueById("Consoles", 1, "state").toStdString());
    EXPECT_EQ("KM4000000001", Monitoring::instance().getValueById("Consoles", 1, "serial_nmb").toStdString());

    ASSERT_TRUE(info(infoValue(1, "KM4000000001")));
    runEvents();
    // log.all() keeps the earlier text, so the count is cumulative and must stay at 1.
    EXPECT_EQ(1u, occurrences(log.all(), "[Console 1] Full configuration")) << "a further running answer posts none";
    ASSERT_TRUE(info(infoValue(0, "KM4000000001")));
    // Read without runEvents: the flag is already cleared when updateInfo returns.
    EXPECT_FALSE(console->isConfigured()) << "a boot-mode answer clears the flag";
}

// Going from unknown straight to running posts no configuration; in the test above, the step from
// boot mode to running does.
TEST_F(ConsoleObjectTest, FirstAnswerAlreadyRunningLeavesTheModuleUnconfigured)
{
    ASSERT_TRUE(info(infoValue(1, "KM4000000001")));
    runEvents();
    EXPECT_EQ(0u, occurrences(log.all(), "[Console 1] Full configuration"));
    EXPECT_FALSE(console->isConfigured());
    EXPECT_TRUE(console->isState(StateRunning));
}

TEST_F(ConsoleObjectTest, InformationAnswersCountOnlyAtTheirExactLength)
{
    // The valid length is 90 bytes, so these are one short and one over. They must come before the
    // valid answer, while the state is still the initial one.
    for (size_t size : {89u, 91u}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(info(infoValue(1, "KM4000000001", size))) << "an answer all the same";
        EXPECT_EQ(StateUnknown, console->info().state) << "the record is unchanged";
    }
    Bytes full = infoValue(0, "");
    // Fills the serial number's 16 bytes with 'A' to 'P' and leaves no terminator; the last byte,
    // 'P', is not taken over.
    for (int i = 1; i <= 16; i++)
        full[i] = static_cast<uint8_t>('A' + i - 1);
    const char hw[] = "HWVERSION";
    // The nine letters fill bytes 17 to 25. The field yields seven characters, so the 'O' at byte
    // 24 and the 'N' at byte 25 are missing from the result.
    std::copy(hw, hw + 9, full.begin() + 17);  // runs into the name's field
    full[89] = 1;
    ASSERT_TRUE(info(full));
    const ConsoleInfo got = console->info();
    EXPECT_EQ("ABCDEFGHIJKLMNO", got.serialNumber.toStdString()) << "16 bytes give 15 characters";
    EXPECT_EQ("HWVERSI", got.hardwareVersion.toStdString());
    EXPECT_TRUE(got.firmwareUpdate);
    EXPECT_FALSE(console->firmwareFlagClear());
}

TEST_F(ConsoleObjectTest, MonitoringAnswersAreLoggedOnlyAtTheirExactLength)
{
    const Bytes other = text("pong\x01");
    exchange<bool>([this] { console->monitoring()->echo("ping"); return true; }, &other);
    EXPECT_NE(std::string::npos, log.take().find("Echo: pong?")) << "the answered text, control characters replaced";

    // Fourteen 32-bit counters, low byte first, with the values 100 to 113. Being distinct, they
    // show which position a log line prints: the first is 100, the last 113.
    Bytes counters;
    for (uint32_t i = 0; i < 14; i++)
        for (int b = 0; b < 4; b++)
            counters.push_back(b == 0 ? static_cast<uint8_t>(100 + i) : 0);
    exchange<bool>([this] { console->monitoring()->getLineStatistics(); return true; }, &counters);
    const std::string lines = log.take();
    EXPECT_NE(std::string::npos, lines.find("Received from the phone their packets without CRC errors: 100"));
    EXPECT_NE(std::string::npos, lines.find("Total transit bytes sent to consoles: 113"));
    EXPECT_EQ(14u, occurrences(lines, "[DEBUG] console/ExtConsoleMonitoring"));

    // At 55 bytes instead of 56 no counter is logged, but the module has answered, so it is not
    // reported as silent either.
    counters.pop_back();
    exchange<bool>([this] { console->monitoring()->getLineStatistics(); return true; }, &counters);
    const std::string short55 = log.take();
    EXPECT_EQ(std::string::npos, short55.find("Received from"));
    EXPECT_EQ(std::string::npos, short55.find("not responding"));

    // The version text starts at byte 34 of 99 and the zeros after it end the string. One byte
    // less and the result is empty.
    Bytes boot(99, 0);
    const std::string version = "BL 1.4";
    std::copy(version.begin(), version.end(), boot.begin() + 34);
    EXPECT_EQ("BL 1.4", exchange<QString>([this] { return console->monitoring()->getBootloaderVersion(); }, &boot).toStdString());
    boot.pop_back();
    EXPECT_EQ("", exchange<QString>([this] { return console->monitoring()->getBootloaderVersion(); }, &boot).toStdString());
}

TEST_F(ConsoleObjectTest, InformationRequestWaitsLongerWhileTheModuleRuns)
{
    // Ticks between the two transmissions: 200 ms in boot mode, 10 s while running.
    const struct {
        int state;
        int ticks;
    } cases[] = {{StateUnknown, 20}, {StateRunning, 1000}};
    // The console is shared by both cases, so the unknown state has to be tested before an answer
    // makes it running.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        if (c.state == StateRunning) {
            ASSERT_TRUE(info(infoValue(1, "KM4000000001")));
        }
        line.clear();
        auto result = std::async(std::launch::async, [this] { return console->updateInfo(); });
        ASSERT_TRUE(phone_test::waitFor([&] { return console->monitoring()->pending() == 1; }, 5000));
        int tick = 0;
        console->sendCycle();
        // The loop ends at the second transmission, so tick holds the wait between the two. The
        // limit of 5000 ends the loop if no repeat comes.
        while (line.sent().size() < 2 && tick < 5000) {
            console->queueTick();
            tick++;
            console->sendCycle();
        }
        EXPECT_EQ(c.ticks, tick);
        // Lets the second wait run out as well, one tick beyond its length. updateInfo then gives
        // up and returns false.
        for (int i = 0; i <= c.ticks; i++)
            console->queueTick();
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
        EXPECT_FALSE(result.get());
    }
}

TEST_F(ConsoleObjectTest, KeyIndexOutsideTheKeyListDoesNothing)
{
    // 66 is one past the last index of a module's 66 keys. This console has had no answer or
    // configuration yet, and key 0 does nothing on it either.
    console->pressKey(66);
    console->pressKey(-1);
    console->pressKey(0);
    EXPECT_EQ(std::string::npos, log.all().find("key press"));
}
