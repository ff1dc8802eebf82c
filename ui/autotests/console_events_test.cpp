// What a module reports on its own (command group 4): key events, answered every time and
// passed to the main window once per toggle, and log records expanded from the fixed table
// into the phone's log. Over a recording line, then with the module simulator's repeats.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtEventHandler.h"
#include "console/ReceivedFrame.h"
#include "console/ScanTimings.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/EventSender.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

struct Press {
    int address, key, action;
    bool operator==(const Press &o) const { return address == o.address && key == o.key && action == o.action; }
};

// Stands in for the main window: keeps the key events posted to it.
class Window : public QObject {
public:
    std::vector<Press> presses;

protected:
    void customEvent(QEvent *event) override
    {
        // Custom events of other types fail the cast and are left out of the record.
        if (auto *press = dynamic_cast<ExtPressButtonEvent *>(event))
            presses.push_back({press->getModule(), press->getButton(), press->getAction()});
    }
};

Bytes u32(uint32_t v)
{
    // Low byte first, as the records carry numbers: 1234 is 0x4D2 and becomes D2 04 00 00.
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes str(const std::string &s)
{
    Bytes out(s.begin(), s.end());
    // The zero byte ends a string argument; the case without it builds its bytes by hand for that
    // reason.
    out.push_back(0);
    return out;
}

class ConsoleEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        EventSender::instance().setTarget(&window);
        fresh();
    }
    // The window is a member of the fixture and dies with it, so the sender must not keep pointing
    // at it.
    void TearDown() override { EventSender::instance().setTarget(nullptr); }
    void fresh()
    {
        // A new console remembers no toggle from earlier events, which the cases that count on a
        // first event need.
        console = std::make_unique<ExtBaseConsole>(1, nullptr, nullptr, &line);
        line.clear();
        window.presses.clear();
    }
    void fromModule(const Tlv &tlv)
    {
        Bytes frame = consolesim::encodeFrame(1, consolesim::singlePayload(tlv));
        console->processIncomingMessage(ReceivedFrame(frame.data()));
    }
    // The answers one send cycle writes.
    std::vector<Bytes> answers()
    {
        line.clear();
        console->sendCycle();
        std::vector<Bytes> out;
        for (const auto &sent : line.sent())
            out.push_back(bytesOf(sent.second));
        return out;
    }
    // The manual log lines written since the last call.
    std::string logged()
    {
        QCoreApplication::processEvents();
        return log.take();
    }

    phone_test::LogCapture log;
    RecordingLine line;
    Window window;
    std::unique_ptr<ExtBaseConsole> console;
};

}  // namespace

TEST_F(ConsoleEventsTest, KeyEventsAreAnsweredEachTimeAndPassedOnOncePerToggle)
{
    struct Event {
        uint8_t num, op;
        Bytes value;
    };
    // Each full value is key, toggle and a third byte. Press is operation 0 and release 1, and the
    // answer repeats number and value with 0x80 added to the operation. Traced: a release {65, 6,
    // 0} after a press with toggle 5 is passed on as action 1 and answered with 0x81; had it
    // carried toggle 5 again, it would be answered but not passed on. A key the module lacks is
    // still answered, a value that is too short is not.
    const struct {
        const char *what;
        std::vector<Event> events;
        std::vector<Press> passed;
        std::vector<Bytes> answers;  // one per cycle after each event: NUM, CMD, OP, value
    } cases[] = {
        {"a repeated press", {{1, 0, {3, 5, 0}}, {1, 0, {3, 5, 0}}}, {{1, 3, 0}}, {{1, 4, 0x80, 3, 5, 0}, {1, 4, 0x80, 3, 5, 0}}},
        {"press then release with the same toggle",
         {{1, 0, {3, 5, 0}}, {2, 1, {3, 5, 0}}},
         {{1, 3, 0}},
         {{1, 4, 0x80, 3, 5, 0}, {2, 4, 0x81, 3, 5, 0}}},
        {"press then release", {{1, 0, {65, 5, 0}}, {2, 1, {65, 6, 0}}}, {{1, 65, 0}, {1, 65, 1}},
         {{1, 4, 0x80, 65, 5, 0}, {2, 4, 0x81, 65, 6, 0}}},
        {"the first event passes whatever its toggle", {{7, 0, {0, 255, 0}}}, {{1, 0, 0}}, {{7, 4, 0x80, 0, 255, 0}}},
        {"a key the module does not have", {{1, 0, {70, 1, 0}}}, {}, {{1, 4, 0x80, 70, 1, 0}}},
        {"a value of 2 bytes", {{1, 0, {3, 5}}}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::vector<Bytes> sent;
        for (const Event &e : c.events) {
            fromModule(Tlv{e.num, 4, e.op, e.value});
            for (const Bytes &a : answers())
                sent.push_back(a);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(c.passed, window.presses);
        EXPECT_EQ(c.answers, sent);
    }
}

TEST_F(ConsoleEventsTest, LogRecordsAreExpandedFromTheTable)
{
    // Fewer entries than the highest id used below, 86, so the ids have gaps; 50 is one of them.
    EXPECT_EQ(79, ExtEventHandler::logMessageCount());
    const std::string longText(300, 'x');
    const struct {
        const char *what;
        uint8_t id;
        // Milliseconds, printed as days and time of day: 90061001 is 86400000 + 3600000 + 60000 +
        // 1000 + 1, hence 1 01:01:01.001.
        uint32_t time;
        // Consumed in the order of the text's placeholders. An argument that is missing or has no
        // end leaves its placeholder standing, and line breaks inside a string become question
        // marks, so it cannot start a log line of its own.
        Bytes args;
        std::string expected;
    } cases[] = {
        {"firmware saved", 86, 0, cat({u32(1234), u32(0xDEADBEEF), str("v2.1")}),
         "0 00:00:00.000 [Console 1] [INFO ] saved to flash new FW:\r\n size 1234 bytes\r\n CRC 0xDEADBEEF\r\n version v2.1"},
        {"time stamp", 9, 90061001, {}, "1 01:01:01.001 [Console 1] [WARNING] own queue overflow"},
        {"string and number", 4, 0, cat({str("rx"), u32(7)}), "[WARNING] rx packet size 7 is not correct!"},
        {"number missing", 4, 0, str("rx"), "[WARNING] rx packet size %u is not correct!"},
        {"string without its zero byte", 35, 0, Bytes{'a', 'b'}, "[ERROR] %s"},
        {"all 32 bits, unsigned", 83, 0, u32(0xFFFFFFFF), "FW CRC FAIL. Counted CRC: 0xFFFFFFFF"},
        {"signed where the text says so", 23, 0, cat({u32(0xFFFFFFFF), u32(320), u32(240)}), "image '-1' 320x240 is saved"},
        {"control characters cleaned", 35, 0, str("a\r\n1 00:00:00.000 [Console 9] [ERROR] forged"),
         "[ERROR] a??1 00:00:00.000 [Console 9] [ERROR] forged"},
        {"a long string is cut", 35, 0, str(longText), "[ERROR] " + std::string(255, 'x') + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        logged();
        fromModule(Tlv{1, 4, 16, cat({Bytes{c.id}, u32(c.time), c.args})});
        const std::string seen = logged();
        EXPECT_NE(std::string::npos, seen.find(c.expected)) << seen;
    }

    fromModule(Tlv{1, 4, 16, cat({Bytes{50}, u32(0)})});
    const std::string unknown = logged();
    // The escape is the Cyrillic letter that looks like a Latin C; typed as a plain C, the search
    // would find nothing.
    EXPECT_NE(std::string::npos, unknown.find("processLog: \u0421onsole 1. Unknown log id: 50"));
    EXPECT_EQ(std::string::npos, unknown.find("[Console 1]"));
    EXPECT_TRUE(answers().empty()) << "log records are never answered";
}

TEST_F(ConsoleEventsTest, ModuleRepeatsAnUnansweredKeyEventAndThePhonePassesItOnOnce)
{
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
    ASSERT_NO_FATAL_FAILURE(startIdleLine(sim, manager, 1));
    ASSERT_TRUE(manager->createConsole(1));

    sim->dropNext(1, 1);  // the phone's first answer is lost
    ASSERT_TRUE(sim->control("press 1 30"));
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->module(1).keyAnswers == 1; }, 5000));
    // keyFrames counts transmissions and keyEventsSent events: the press goes out twice, the
    // release once, which gives 3 frames for 2 events.
    EXPECT_EQ(2, sim->module(1).keyFrames) << "sent again after the lost answer";
    ASSERT_TRUE(sim->control("release 1 30"));
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->module(1).keyAnswers == 2; }, 5000));
    // Keeps delivering events for 300 ms, so that a press passed on twice would turn up before the
    // comparison.
    phone_test::Deadline settle(300);
    while (!settle.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ((std::vector<Press>{{1, 30, 0}, {1, 30, 1}}), window.presses);
    EXPECT_EQ(2, sim->module(1).keyEventsSent);
    EXPECT_EQ(3, sim->module(1).keyFrames);

    ASSERT_TRUE(sim->control("log 1 86 1234 0xDEADBEEF s:v2.1"));
    EXPECT_TRUE(log.waitFor("CRC 0xDEADBEEF\r\n version v2.1", 5000));
    manager.reset();
}
