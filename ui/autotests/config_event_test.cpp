// Settings as they travel inside the program: ConfigEvent texts, the cmSet payload and its
// parsing into items, the secret mask of the dump, and the event sender's two ways.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cstring>
#include <thread>

#include "configmanager/ConfigData.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/EventSender.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace phone_test;

namespace {

// Turns a finished event into the bytes a receiver would parse, using the event's own separator.
// The tests call finish() first, and the text then ends with a NUL that counts in its size.
std::vector<uint8_t> payloadOf(const ConfigEvent &event)
{
    return ConfigData::writePayload(event.getData().getSeparator(), event.getData().getText());
}

// A cmSet payload with a raw text (no escaping), as another writer could make it.
std::vector<uint8_t> rawPayload(const std::string &text)
{
    // The NUL is appended as a one-character string, because adding the literal "\0" would append
    // nothing. No field is escaped, so a row of the parsing test reaches the parser exactly as
    // written.
    return ConfigData::writePayload('\t', text + std::string(1, '\0'));
}

TEST(UiConfigEventTest, TextSizesAndPayloadLayout)
{
    ConfigEvent empty(1000, 0);
    empty.finish();
    // An event without settings still has size 1, for the closing NUL alone.
    EXPECT_EQ(1, empty.getData().getSize());
    EXPECT_EQ(std::string(1, '\0'), empty.getData().getText());
    EXPECT_EQ('\t', empty.getData().getSeparator());
    EXPECT_EQ(CustomEventType::Config, empty.type());

    ConfigEvent ntp(1000, 2);
    ntp.add("config.System.Time.Common", "Mode", "NTP");
    ntp.finish();
    // 25 characters of node, TAB, 4 of "Mode", TAB, 3 of "NTP" and the line feed make 35; the NUL
    // makes 36.
    EXPECT_EQ(36, ntp.getData().getSize());
    EXPECT_EQ(2, ntp.getData().getFlag());

    ConfigEvent manual(1000, 0);
    manual.add("config.System.Time.Common", "Mode", "Manual");
    manual.finish();
    std::vector<uint8_t> payload = payloadOf(manual);
    const std::string line = "config.System.Time.Common\tMode\tManual\n";
    // Guards the memcpy below: the 38 bytes start at offset 5 and end at 43, inside the 48 of
    // expected.
    ASSERT_EQ(38u, line.size());
    // 4 zero bytes, the separator, 38 bytes of line and two NULs take 45 bytes, which leaves three
    // of filler. Starting from all zeros means that just the separator and the line have to be
    // filled in.
    std::vector<uint8_t> expected(48, 0);
    expected[4] = '\t';
    memcpy(expected.data() + 5, line.data(), line.size());
    EXPECT_EQ(expected, payload) << "4 zero bytes, TAB, the line, two NULs and zero filler";
}

// The rule behind the rows is that a line feed completes an item. Text after the last one is
// dropped, while a completed line yields an item even when fields are missing, and those fields
// become empty strings.
TEST(UiConfigEventTest, ChangeDataParsing)
{
    const struct {
        const char *what;
        std::string text;
        std::vector<ConfigItem> items;
    } rows[] = {
        {"two lines", "n1\tp1\tv1\nn2\tp2\tv2\n", {{"n1", "p1", "v1"}, {"n2", "p2", "v2"}}},
        {"last line without line feed", "n1\tp1\tv1\nn2\tp2\tv2", {{"n1", "p1", "v1"}}},
        {"no line feed at all", "n1\tp1\tv1", {}},
        {"node and parameter only", "n1\tp1\n", {{"n1", "p1", ""}}},
        {"an empty line", "\n", {{"", "", ""}}},
        {"fields beyond the third dropped", "n\tp\tv\textra\n", {{"n", "p", "v"}}},
        {"empty text", "", {}},
        {"escapes restored", "a\\\\b\tp\\tq\tx\\ny\n", {{"a\\b", "p\tq", "x\ny"}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> payload = rawPayload(r.text);
        ConfigData data(payload.data(), payload.size());
        EXPECT_EQ(r.items, data.getItems());
    }
    // The length is passed by hand, since the literal starts with a NUL and strlen would give 0.
    // Four bytes and a separator with no text behind them must parse to nothing.
    ConfigData tooShort(reinterpret_cast<const uint8_t *>("\0\0\0\0\t"), 5);
    EXPECT_TRUE(tooShort.getItems().empty());
    // A text without its NUL ends at the payload's end.
    const uint8_t unterminated[] = {0, 0, 0, 0, '\t', 'n', '\t', 'p', '\t', 'v', '\n'};
    // sizeof gives 11 bytes: the five of the header and six of text. The parentheses around the
    // expected vector keep the commas inside its braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<ConfigItem>{{"n", "p", "v"}}), ConfigData(unterminated, sizeof(unterminated)).getItems());
}

TEST(UiConfigEventTest, FieldsWithSeparatorsArriveExactly)
{
    // The value holds a TAB, a line feed, a backslash followed by the letter n, and a final
    // backslash. Unescaped, the line feed would start a second line that parses as a setting of
    // config.Evil, and an unescaped backslash would turn the letter pair into a line feed.
    const std::string value = "a\tb\nconfig.Evil\tParam\tx\\n\\";
    ConfigEvent event(1000, 0);
    event.add("config.UserInterface.Common", "Greeting", value);
    event.add("config.Node\\With", "Tab\tParam", "");
    event.finish();
    std::vector<uint8_t> payload = payloadOf(event);
    ConfigData data(payload.data(), payload.size());
    EXPECT_EQ((std::vector<ConfigItem>{{"config.UserInterface.Common", "Greeting", value},
                                       {"config.Node\\With", "Tab\tParam", ""}}),
              data.getItems())
        << "a line feed adds no setting, a TAB cuts no value";
}

TEST(UiConfigEventTest, DumpMasksSecrets)
{
    // The capture has to exist before dump() runs, as the checks below read what the dump logged.
    LogCapture log("ui-config-event.log");
    ConfigEvent event(1000, 0);
    event.add("config.VoIP.Accounts.Account1.SIP.Auth", "AuthPassword", "hunter2");
    event.add("config.VoIP.Accounts.Account1.SIP.Auth", "AuthName", "alice");
    event.finish();
    std::vector<uint8_t> payload = payloadOf(event);
    ConfigData(payload.data(), payload.size()).dump();
    const std::string text = log.all();
    EXPECT_NE(std::string::npos, text.find("param: AuthPassword, value: ******"));
    EXPECT_NE(std::string::npos, text.find("param: AuthName, value: alice"));
    // Searches the whole captured text, so the password may not show up in another line either.
    EXPECT_EQ(std::string::npos, text.find("hunter2"));

    // The names vary in case and in where the telling word stands: "PIN" by itself and "Pin" at
    // the end of a longer name both count as secret.
    for (const char *name : {"AuthPassword", "password", "PIN", "AccessPin", "PrivateKey", "SharedSecret"})
        EXPECT_TRUE(ConfigData::isSecret(name)) << name;
    for (const char *name : {"AuthName", "Mode", "Theme"})
        EXPECT_FALSE(ConfigData::isSecret(name)) << name;
}

// Records the thread and type of every custom event it gets.
class Target : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Qt's own event types lie below QEvent::User. They go to the base class and are not
        // recorded, so the counts in the test cover custom events alone.
        if (e->type() < QEvent::User)
            return QObject::event(e);
        types.push_back(e->type());
        threads.push_back(QThread::currentThread());
        // For other event types the cast gives null and lastButton keeps its value, -1 at the
        // start.
        if (auto *press = dynamic_cast<ExtPressButtonEvent *>(e))
            lastButton = press->getButton();
        return true;
    }
    std::vector<int> types;
    std::vector<QThread *> threads;
    int lastButton = -1;
};

TEST(UiConfigEventTest, SendAndPostReachTheTargetOnItsThread)
{
    Target target;
    EventSender &sender = EventSender::instance();
    // The sender is a shared instance and target is a local, so the test has to take the target
    // out again before it returns.
    sender.setTarget(&target);

    ConfigEvent config(1000, 0);
    config.finish();
    EXPECT_TRUE(sender.sendEvent(&config));
    ASSERT_EQ(1u, target.types.size()) << "handled before sendEvent returns";

    // The posted event is made on the heap because it must live on after this call, unlike config,
    // which is sent directly from the stack. The join makes sure that posting is over before the
    // count is checked.
    std::thread([&] { sender.postEvent(new ExtPressButtonEvent(2, 7, 0)); }).join();
    EXPECT_EQ(1u, target.types.size()) << "a posted event waits for the target's loop";
    // The test thread runs no event loop of its own, so each poll has to process the pending
    // events for the posted one to be delivered.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return target.types.size() == 2;
    }, 3000));
    EXPECT_EQ(CustomEventType::ExtPressButton, target.types[1]);
    EXPECT_EQ(7, target.lastButton);
    // Posted from another thread, yet handled on the application's thread.
    EXPECT_EQ(QCoreApplication::instance()->thread(), target.threads[1]);
    sender.setTarget(nullptr);
    EXPECT_FALSE(sender.sendEvent(&config));
}

TEST(UiConfigEventTest, PathEventsFromUtf8)
{
    const std::string utf8 = "/usr/images/фон-ü.png";
    ControlExtLoadBackgroundEvent fromStd(utf8);
    ControlExtLoadScreensaverEvent fromQt(QString::fromUtf8("/usr/images/фон-ü.png"));
    EXPECT_EQ(QString::fromUtf8(utf8.c_str()), fromStd.getPath());
    EXPECT_EQ(fromStd.getPath(), fromQt.getPath());
    // toStdString() gives UTF-8, so the path must come back byte for byte, Cyrillic and umlaut
    // included.
    EXPECT_EQ(utf8, fromStd.getPath().toStdString());
    EXPECT_EQ(CustomEventType::ControlExtLoadBackground, fromStd.type());
    EXPECT_EQ(CustomEventType::ControlExtLoadScreensaver, fromQt.type());
}

}  // namespace
