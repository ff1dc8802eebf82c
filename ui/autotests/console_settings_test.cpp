// The settings a console sends its module (command group 2): the bytes of each request over
// a recording line, the rules that keep brightness and log level from being sent again, the
// key records' labels, how the key list travels, and the full configuration reaching the
// module simulator over its pty.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "console/ConsoleHost.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConfigHandler.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ReceivedFrame.h"
#include "console/ScanTimings.h"
#include "menumanager/ConsoleEvents.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

// Drives the settings handler of one console and compares the result with hand-built bytes. The
// fixture's console writes to a recording line: a setter stores a request, one send pass writes
// it, and the test reads back a payload that starts with NUM, command group and OP. Label cutting
// is checked on the static function alone. The last test leaves that console aside, lets a manager
// configure a simulated module and reads the state the module ended up with.
const char kDisplay1[] = "config.Console.Console1.Display";

Bytes bytes(std::initializer_list<int> list)
{
    Bytes out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Index counts from 0 and the label from 1, so record 31 has index 30 and reads "Key 31". Image
// and LED keep the values of a new KeyRecord.
std::vector<KeyRecord> keyList(int count)
{
    std::vector<KeyRecord> keys;
    for (int i = 0; i < count; i++) {
        KeyRecord k;
        k.index = static_cast<uint8_t>(i);
        k.label = QString("Key %1").arg(i + 1);
        keys.push_back(k);
    }
    return keys;
}

class ConsoleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        setBacklightBrightness(7);
        console = std::make_unique<ExtBaseConsole>(1, nullptr, nullptr, &line);
        config = console->config();
    }

    // The payloads one send cycle writes.
    std::vector<Bytes> cycle()
    {
        line.clear();
        console->sendCycle();
        std::vector<Bytes> out;
        for (const auto &sent : line.sent())
            out.push_back(bytesOf(sent.second));
        return out;
    }
    // The single-TLV payload's OP and value, NUM left out.
    static Bytes opAndValue(const Bytes &payload) { return Bytes(payload.begin() + 2, payload.end()); }

    // An information answer from module 1 to the pending request, as the scanner sees it.
    void answerInfo(int state)
    {
        // updateInfo() blocks until its answer comes, so it runs on a second thread while this one
        // plays both the scanner and the module.
        auto result = std::async(std::launch::async, [this] { return console->updateInfo(); });
        // Without this wait the send pass could run before the request is stored and write
        // nothing.
        ASSERT_TRUE(phone_test::waitFor([&] { return console->monitoring()->pending() == 1; }, 5000));
        line.clear();
        console->sendCycle();
        ASSERT_FALSE(line.sent().empty());
        const uint8_t num = static_cast<uint8_t>(line.sent().back().second[0]);
        Bytes frame = consolesim::encodeFrame(1, consolesim::singlePayload(Tlv{num, 0, 0x81, infoValue(state, "KM40")}));
        console->processIncomingMessage(ReceivedFrame(frame.data()));
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
        ASSERT_TRUE(result.get());
    }

    phone_test::LogCapture log;
    RecordingLine line;
    // Declared after the line whose address it was given, so it is destroyed first.
    std::unique_ptr<ExtBaseConsole> console;
    ExtConfigHandler *config = nullptr;
};

}  // namespace

TEST_F(ConsoleSettingsTest, EachRequestCarriesItsOperationAndBytes)
{
    RConfiguration::instance().setValue(kDisplay1, "Transparency", "55");
    Bytes block(87, 0);
    block[0] = 1;
    // A key record is 67 bytes: index, image, LED and a 64-byte label field, here three letters
    // and zeros.
    Bytes record = bytes({12, 9, 0x43, 'B', 'L', 'F'});
    record.resize(67, 0);
    KeyRecord key;
    key.index = 12;
    key.image = 9;
    key.led = 0x43;
    key.label = "BLF";

    // Only the low byte of the log level travels: 0x103 is logged in full as 259 but sent as 3. An
    // empty log text leaves the log unchecked, since searching for it succeeds at position 0.
    const struct {
        const char *what;
        std::function<void()> request;
        Bytes opValue;
        const char *line;
    } cases[] = {
        {"brightness", [&] { config->setBrightness(5, true); }, bytes({0, 5, 1}), "Set console 1 brightness to 5"},
        {"key", [&] { config->sendKey(key); }, [&] { Bytes b{2}; b.insert(b.end(), record.begin(), record.end()); return b; }(), ""},
        {"key state", [&] { config->sendKeyState(key); }, bytes({3, 12, 9, 0x43}), ""},
        {"log level", [&] { config->setLogLevel(0x103); }, bytes({4, 3}), "Set console 1 log level to 259"},
        {"screensaver on", [&] { config->enableScreenSaver(true); }, bytes({5, 1}), "[Console 1] ScreenSaver=enable"},
        {"screensaver off", [&] { config->enableScreenSaver(false); }, bytes({5, 0}), "[Console 1] ScreenSaver=disable"},
        {"screensaver settings", [&] { config->sendScreenSaverSettings(); },
         [&] { Bytes b{6}; b.insert(b.end(), block.begin(), block.end()); return b; }(), "[Console 1] Set ScreenSaver settings"},
        {"transparency", [&] { config->sendTransparency(); }, bytes({7, 55}), "[Console 1] Set transparency: 55"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.take();
        c.request();
        const std::vector<Bytes> sent = cycle();
        // A request of an earlier case going out again in this pass would fail here too.
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(2, sent[0][1]) << "command group 2";
        EXPECT_EQ(c.opValue, opAndValue(sent[0]));
        EXPECT_NE(std::string::npos, log.take().find(c.line));
    }
}

TEST_F(ConsoleSettingsTest, BrightnessAndLogLevelAreSentOnlyWhenChangedOrForced)
{
    config->setBrightness(5, true);
    cycle();
    // sendEvent() delivers within the call, so the handler has already decided when the cycle
    // runs.
    QCoreApplication::sendEvent(console.get(), new ExtConfigBrightnessEvent(5));
    EXPECT_TRUE(cycle().empty()) << "event 1006 with the brightness already sent";
    config->setBrightness(5, true);
    ASSERT_EQ(1u, cycle().size()) << "forced by the full configuration";

    // Brightness 0 stands for the backlight's own value: with the backlight at 7 the module gets
    // 7. If that is 0 as well, 4 is sent and an error logged.
    const struct {
        unsigned backlight;
        int sent;
        bool error;
    } zero[] = {{7, 7, false}, {0, 4, true}};
    for (const auto &c : zero) {
        SCOPED_TRACE(c.backlight);
        setBacklightBrightness(c.backlight);
        log.take();
        config->setBrightness(0, true);
        const std::vector<Bytes> sent = cycle();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(bytes({0, c.sent, 1}), opAndValue(sent[0]));
        EXPECT_EQ(c.error, log.take().find("Bad brightness value") != std::string::npos);
    }

    // The comparison starts from level 0, so 0 is no change here, yet the same 0 is sent further
    // down once 3 has gone out.
    config->setLogLevel(0);
    EXPECT_TRUE(cycle().empty()) << "level 0 first sends nothing";
    config->setLogLevel(3);
    std::vector<Bytes> sent = cycle();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(bytes({4, 3}), opAndValue(sent[0]));
    config->setLogLevel(3);
    EXPECT_TRUE(cycle().empty());
    console->setLogLevel(0);
    sent = cycle();
    ASSERT_EQ(1u, sent.size()) << "the manager's notice reaches the handler";
    EXPECT_EQ(bytes({4, 0}), opAndValue(sent[0]));
}

// The field is 64 bytes with at most 63 of text, so a zero always ends it. Of the 40 two-byte
// letters 31 fit, making 62 bytes; a 32nd would end at byte 64. After 61 plain letters a four-byte
// character would end at 65, so it is dropped whole.
TEST_F(ConsoleSettingsTest, LabelsAreCutByWholeCharactersToSixtyThreeBytes)
{
    const QString cyrillic = QString(40, QChar(0x0416));
    const struct {
        QString label;
        int textBytes;
    } cases[] = {
        {QString(70, 'a'), 63},
        {cyrillic, 62},
        {QString(62, 'a') + QChar(0x0416), 62},  // the two-byte letter would end at byte 64
        {QString(61, 'a') + QString::fromUtf8("\xF0\x9F\x93\x9E"), 61},
        {QString(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const QByteArray field = ExtConfigHandler::labelField(c.label);
        ASSERT_EQ(64, field.size());
        EXPECT_EQ(c.label.toUtf8().left(c.textBytes), field.left(c.textBytes));
        EXPECT_EQ(QByteArray(64 - c.textBytes, '\0'), field.mid(c.textBytes));
    }
}

TEST_F(ConsoleSettingsTest, KeyListTravelsAloneUntilConfiguredThenRequestsShareContainers)
{
    config->sendAllKeys(keyList(66));
    config->setBrightness(9, false);
    std::vector<Bytes> sent = cycle();
    ASSERT_EQ(2u, sent.size()) << "unconfigured: a frame each";
    EXPECT_EQ(3u + 4422u, sent[0].size());
    EXPECT_EQ(1, sent[0][2]);
    // Records lie back to back after NUM, group and OP, so index 30 starts at 3 + 30 * 67 = 2013.
    EXPECT_EQ(Bytes({30, 16, 1}), Bytes(sent[0].begin() + 3 + 30 * 67, sent[0].begin() + 3 + 30 * 67 + 3))
        << "record 31: index 30, image 16, LED 1";

    // The reported state goes from 0 to 1; the configuration this sets off waits until events are
    // processed below.
    answerInfo(0);
    answerInfo(1);
    {
        RefusingModule module(*console, line);
        QCoreApplication::processEvents();  // the full configuration
    }
    ASSERT_TRUE(console->isConfigured());
    // Writes out what is still due, so the next pass shows the two new requests alone.
    cycle();
    config->sendAllKeys(keyList(66));
    config->sendTransparency();
    sent = cycle();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Bytes({0, 5, 0}), Bytes(sent[0].begin(), sent[0].begin() + 3)) << "one container";
    // Three bytes of the container, then five ahead of each packed value: 4422 for the list and 1
    // for the transparency, 4436 in all.
    EXPECT_EQ(3u + 5 + 4422 + 5 + 1, sent[0].size());
}

TEST_F(ConsoleSettingsTest, FullConfigurationAndNoticesReachTheModule)
{
    // Declared before the manager, so the simulator outlives it even when an assertion leaves the
    // test early.
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
    ASSERT_NO_FATAL_FAILURE(startIdleLine(sim, manager, 1));
    std::shared_ptr<ExtBaseConsole> module = manager->createConsole(1);
    ASSERT_TRUE(module);

    RConfiguration::instance().setValue("config.Trace.Quillon", "EMMLevel", "2");
    manager->setBrightness(6);
    ASSERT_TRUE(module->updateInfo());
    ASSERT_TRUE(module->monitoring()->startApplication());
    ASSERT_TRUE(phone_test::waitFor([&] { return module->updateInfo() && module->isState(StateRunning); }, 5000));
    ASSERT_TRUE(phone_test::waitFor([&] { return module->isConfigured(); }, 5000));
    // isConfigured() tells about the console object, so the arrival of the block in the simulator
    // is awaited separately.
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->module(1).screensaverBlock.size() == 87; }, 5000));
    consolesim::ModuleState seen = sim->module(1);
    EXPECT_EQ(6, seen.brightness);
    EXPECT_EQ(2, seen.logLevel);
    EXPECT_EQ(80, seen.transparency) << "Transparency missing";
    EXPECT_EQ(1, seen.screensaverBlock[0]);

    manager->setBrightness(3);
    manager->enableScreenSaver(true);
    RConfiguration::instance().setValue(kDisplay1, "Transparency", "40");
    module->configNotify({{kDisplay1, "Transparency"}});
    EXPECT_TRUE(phone_test::waitFor(
        [&] {
            // Read afresh on each poll, since the three changes need not arrive at the same time.
            seen = sim->module(1);
            return seen.brightness == 3 && seen.screensaver == 1 && seen.transparency == 40;
        },
        5000));
    EXPECT_NE(std::string::npos, sim->json().find("\"transparency\": 40"));
    module.reset();
    manager.reset();
}
