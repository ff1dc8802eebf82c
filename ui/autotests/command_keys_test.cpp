// The function keys with their real commands: Call, BLF, pickup and group pickup keys set up
// through sim-configd on the main window's keys; BLF notices sent by a bus client in the SIP
// program's slot over the real broker; the BLF rows written by the SIP program's own writer;
// calls and frames read back from the Calls table and the SIP program's slot; the LEDs read
// back from the driver file.
#include <gtest/gtest.h>

#include <QTest>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KeyTestSupport.h"
#include "LedWrites.h"
#include "UiCalls.h"
#include "UiChain.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "database/MonitoringCache.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/command/CommandBLF.h"
#include "menumanager/command/CommandCall.h"
#include "menumanager/command/CommandGroupPickup.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandPickup.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/led/LedController.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/StyleManager.h"
#include "testing/ChildProcess.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kLogFile[] = "ui-command-keys.log";
const char kBLFDb[] = "/var/lib/databases/monitoring_blf.db";
const uint8_t kNotifyBLF = 119;
const uint8_t kNotifyBLFs = 120;
enum Code { F5 = 4, F6, F7, F8, F9, F10 };

using Frames = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> makeCall(int id, uint8_t pickup)
{
    return Bytes(80).i32(7).i32(id).u8(pickup);
}

// One record of a BLF batch.
struct Record {
    int32_t id;
    uint8_t direction;
    uint8_t state;
};

std::vector<uint8_t> batch(const std::vector<Record> &records, int16_t count, uint8_t first = 0)
{
    Bytes b(kNotifyBLFs);
    b.u8(first).i16(count);
    for (const Record &r : records)
        b.i32(r.id).u8(r.direction).u8(r.state);
    return b;
}

class UiCommandKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\n"));
        clearCalls();
        sqlOn(kBLFDb, "DELETE FROM SIPDialogs; DELETE FROM BLF;");
        Monitoring::instance().getNetworkState().ready = true;
        m_window.reset(new MenuWindow(nullptr));
        UiSettings::setWindow(m_window.get());
        Audio::getInstance().resetForTest();
        newScreens();
        UiChain::drainVoip();
        takeLedWrites();
        m_log.take();
    }
    void TearDown() override
    {
        m_screens.reset();
        m_window.reset();
        flushDeletes();
    }

    // Fresh persistent screens with the idle screen on top, no calls, no transfer.
    void newScreens()
    {
        m_screens.reset();
        clearCalls();
        CallsManager &calls = CallsManager::getInstance();
        calls.stopTransfer();
        calls.setTransferMode(false);
        calls.setCurrentCallId(-1);
        m_screens.reset(new PhoneScreens);
        UiChain::drainVoip();
    }

    FuncButton *key(int code) const
    {
        FuncButton *left = m_window->getFuncBtnWidgetLeft()->button(code);
        return left ? left : m_window->getFuncBtnWidgetRight()->button(code);
    }
    static std::string node(int code) { return "config.UserInterface.Buttons.F" + std::to_string(code + 1); }
    // The key's Params and Function through the daemon; returns once the key rebuilt.
    static void configure(int code, const char *function, const char *params)
    {
        ASSERT_TRUE(UiSettings::set({{node(code).c_str(), "Params", params}, {node(code).c_str(), "Function", function}}))
            << node(code);
    }
    static void set(const std::string &node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param;
    }

    // A frame of the SIP program to this program, handed to the window once it is here.
    void fromSip(const std::vector<uint8_t> &payload)
    {
        ASSERT_TRUE(UiSettings::deliver(MODULE_VOIP, payload, payload[0] == kNotifyBLF ? "NotifyBLF" : "NotifyBLFs", m_log));
    }

    // A BLF row of account (1-8) written by the SIP program's writer; its subscription id.
    static int blfRow(int account, const std::string &number)
    {
        const std::vector<int> ids = voipRows({"blf", std::to_string(account - 1), number});
        return ids.empty() ? -1 : ids[0];
    }
    static void blfState(int id, int account, const std::string &number, int direction, int state)
    {
        voipRows({"blf-state", std::to_string(id), std::to_string(account - 1), number, std::to_string(direction),
                  std::to_string(state)});
    }

    static std::vector<ICommand *> commandsOfType(int type)
    {
        std::vector<ICommand *> out;
        for (ICommand *c : CommandManager::instance().commands())
            if (c->type == type)
                out.push_back(c);
        return out;
    }
    static std::string top() { return ScreenStack::instance().top()->getName().toStdString(); }
    // A plain screen of that name on top of the stack (which owns it).
    class NamedScreen : public BaseScreen {
    public:
        explicit NamedScreen(const char *name) : m_name(name) {}
        QString getName() const override { return m_name; }

    private:
        QString m_name;
    };
    static void enterNamed(const char *name) { ScreenStack::instance().enterScreen(new NamedScreen(name), nullptr); }
    static Frames frames() { return UiChain::voipFrames(); }
    // The writes of F5's channels (a call also lights the audio indicators).
    static LedWrites f5Writes(const LedWrites &all)
    {
        LedWrites out;
        for (const std::string &w : all)
            if (w.rfind("16 ", 0) == 0 || w.rfind("17 ", 0) == 0)
                out.push_back(w);
        return out;
    }
    // The make-call frames among frames, as (id, flag).
    static std::vector<std::pair<int, int>> madeCalls(const Frames &all)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto &f : all)
            if (f.size() == 10 && f[0] == 80 && f[1] == 7) {
                int32_t id;
                memcpy(&id, f.data() + 5, 4);
                out.push_back({id, f[9]});
            }
        return out;
    }

    LogCapture m_log{kLogFile};
    std::unique_ptr<MenuWindow> m_window;
    std::unique_ptr<PhoneScreens> m_screens;
};

}  // namespace

TEST_F(UiCommandKeysTest, KeysWithEqualParametersShareOneCommand)
{
    configure(F5, "Call", "Account=1,Number=201");
    configure(F6, "Call", "Number=201,Account=1");
    configure(F7, "BLF", "Account=1,Number=201");
    ASSERT_NE(nullptr, key(F5)->pressCommand());
    EXPECT_EQ(key(F5)->pressCommand(), key(F6)->pressCommand()) << "the parameters, not their order, count";
    EXPECT_NE(key(F5)->pressCommand(), key(F7)->pressCommand()) << "a BLF key's call command is its own";
    EXPECT_NE(nullptr, dynamic_cast<CommandBLF *>(key(F7)->indicationCommand()));
    EXPECT_EQ(2u, commandsOfType(CommandManager::Call).size());
    EXPECT_EQ(1u, commandsOfType(CommandManager::BLF).size());
    for (int code : {F5, F6, F7}) {
        EXPECT_EQ("201", key(code)->text().toStdString());
        EXPECT_EQ("201", key(code)->number().toStdString());
        EXPECT_EQ(1, key(code)->account());
    }
    EXPECT_EQ(2, key(F5)->imageNumber);
    EXPECT_EQ(9, key(F7)->imageNumber) << "the BLF command's image";

    // One press of either key places one call.
    key(F6)->execute();
    const auto calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("201", column(calls[0].first, "number"));
    EXPECT_EQ("1", column(calls[0].first, "account"));
    EXPECT_EQ(0, calls[0].second);

    // Released by one key the command stays with the other; by both it is destroyed.
    ICommand *shared = key(F5)->pressCommand();
    configure(F6, "", "Number=201,Account=1");
    EXPECT_EQ(shared, key(F5)->pressCommand());
    EXPECT_EQ("", key(F6)->text().toStdString());
    EXPECT_EQ(2u, commandsOfType(CommandManager::Call).size()) << "F5's and the BLF key's";
    configure(F5, "call", "Account=1,Number=201");
    EXPECT_FALSE(key(F5)->hasCommand()) << "Function texts are exact";
    EXPECT_EQ("", key(F5)->text().toStdString());
    EXPECT_EQ(1u, commandsOfType(CommandManager::Call).size()) << "only the BLF key's call command is left";
}

// Parameters that run together the same way still make two keys: each its own label and number.
TEST_F(UiCommandKeysTest, KeysWhoseParametersConcatenateAlikeKeepTheirOwnCommands)
{
    configure(F5, "Call", "Label=Sales1,Number=05,Account=1");
    configure(F6, "Call", "Label=Sales,Number=105,Account=1");
    ASSERT_NE(nullptr, key(F5)->pressCommand());
    EXPECT_NE(key(F5)->pressCommand(), key(F6)->pressCommand());
    EXPECT_EQ(2u, commandsOfType(CommandManager::Call).size());
    const struct {
        int code;
        const char *label;
        const char *number;
    } keys[] = {{F5, "Sales1", "05"}, {F6, "Sales", "105"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(k.label, key(k.code)->text().toStdString());
        EXPECT_EQ(k.number, key(k.code)->number().toStdString());
        newScreens();
        key(k.code)->execute();
        const auto calls = madeCalls(frames());
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(k.number, column(calls[0].first, "number"));
        EXPECT_EQ("1", column(calls[0].first, "account"));
    }
}

TEST_F(UiCommandKeysTest, ParamsItemsAreReadOneByOne)
{
    const struct {
        const char *params;
        const char *label;
        const char *number;
        int account;
        const char *logged;
    } cases[] = {
        {"Account=1,Number=202,Label=Anna", "Anna", "202", 1, ""},
        {"Account=1,Number=202,Label=Anna,Label=Bob", "Bob", "202", 1, ""},
        {"Account= 2,Number=202", "202", "202", 2, ""},
        // Items are not trimmed: " Number" names nothing.
        {"Account=1, Number=202", "", "", 1, ""},
        {"Account=1,Number=2=0", "2=0", "2=0", 1, ""},
        {"Account=x,Number=202", "", "202", -1, "Exception in call commander"},
        {"Account=99999999999,Number=202", "", "202", -1, "Exception in call commander"},
        {"Account=x,Account=2,Number=202", "202", "202", 2, "Exception in call commander"},
        {"Account=9,Number=202", "", "202", -1, "Account 9 of the key is not 1 to 8"},
        {"Account=0,Number=202", "", "202", -1, "Account 0 of the key is not 1 to 8"},
        {"Number=202", "", "202", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        configure(F8, "Call", c.params);
        const auto *call = dynamic_cast<CommandCall *>(key(F8)->pressCommand());
        ASSERT_NE(nullptr, call);
        EXPECT_EQ(c.label, key(F8)->text().toStdString());
        EXPECT_EQ(c.number, call->number().toStdString());
        EXPECT_EQ(c.account, call->account());
        EXPECT_EQ(*c.label ? 2 : 16, key(F8)->imageNumber);
        const std::string log = m_log.take();
        if (*c.logged)
            EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        // A key without label takes no press.
        if (!*c.label) {
            key(F8)->execute();
            EXPECT_TRUE(madeCalls(frames()).empty());
        }
    }
    // A number longer than the make-call field is cut to it.
    const std::string longNumber(300, '5');
    configure(F8, "Call", ("Account=1,Number=" + longNumber).c_str());
    EXPECT_EQ(std::string(255, '5'), key(F8)->number().toStdString());
}

TEST_F(UiCommandKeysTest, TheGeneralRefreshLeavesBlfAndAccountKeysAlone)
{
    RecordingCommand::registerType(CommandManager::Account);
    configure(F5, "Account", "Account=1");
    configure(F6, "BLF", "Account=1,Number=301");
    configure(F7, "Pickup", "Account=1,Number=302");
    const RecordingCommand::Record *account = RecordingCommand::of(key(F5)->pressCommand());
    ASSERT_NE(nullptr, account);
    const int refreshed = account->refreshed;
    m_log.take();
    m_window->updateFuncButtons();
    const std::string log = m_log.take();
    EXPECT_EQ(refreshed, account->refreshed);
    EXPECT_EQ(std::string::npos, log.find("BLF subscription not found in cache")) << "the BLF key was not refreshed";
    EXPECT_NE(std::string::npos, log.find("Execute pickup command (account=1, command=event)")) << log;
    // The account keys' own refresh.
    m_window->updateCommands(CommandManager::Account);
    EXPECT_EQ(refreshed + 1, account->refreshed);
    RecordingCommand::unregisterAll();
}

TEST_F(UiCommandKeysTest, BlfNoticesRefreshTheKeysOfTheirLinesOnly)
{
    const int line1 = blfRow(1, "201");
    const int line2 = blfRow(2, "201");
    const int line3 = blfRow(1, "202");
    ASSERT_GT(line3, 0);
    MonitoringCache::instance().updateAll();
    configure(F5, "BLF", "Account=1,Number=201");
    configure(F6, "BLF", "Number=201,Account=1");
    configure(F7, "BLF", "Account=2,Number=201");
    configure(F8, "BLF", "Account=1,Number=202");
    EXPECT_EQ(key(F5)->indicationCommand(), key(F6)->indicationCommand());
    EXPECT_EQ(3u, commandsOfType(CommandManager::BLF).size());
    takeLedWrites();

    // A batch: both keys of line 1 ring, line 2 talks, line 3 is not named.
    fromSip(batch({{line1, 2, 2}, {line2, 0, 5}}, 2));
    EXPECT_EQ((LedWrites{"16 0", "16 0", "17 3", "18 0", "18 0", "19 3", "20 0", "20 0", "21 1"}), takeLedWrites());
    EXPECT_EQ(12, key(F5)->imageNumber);
    EXPECT_EQ(12, key(F6)->imageNumber);
    EXPECT_EQ(9, key(F7)->imageNumber);
    EXPECT_EQ(-1, key(F8)->ledColor());

    // One subscription re-read: the row says line 1 talks out.
    blfState(line1, 1, "201", 1, 5);
    fromSip(Bytes(kNotifyBLF).i16(static_cast<int16_t>(line1)));
    EXPECT_EQ((LedWrites{"16 0", "16 0", "17 1", "18 0", "18 0", "19 1"}), takeLedWrites());
    EXPECT_EQ(11, key(F5)->imageNumber);

    // Every line re-read (-1, and a first byte other than 0 whatever follows).
    blfState(line2, 2, "201", 0, 5);
    blfState(line3, 1, "202", 0, 1);
    fromSip(Bytes(kNotifyBLF).i16(-1));
    EXPECT_EQ((LedWrites{"23 0", "23 0", "22 1"}), takeLedWrites());
    blfState(line3, 1, "202", 2, 4);
    fromSip(batch({{line1, 0, 0}}, 1, 1));
    EXPECT_EQ((LedWrites{"22 0", "22 0", "23 3"}), takeLedWrites()) << "the records of a full refresh are not read";
    EXPECT_EQ(LED::Red, key(F5)->ledColor());

    // An id the cache lacks (as an id above 32767 arrives in 16 bits) reads every line.
    blfState(line2, 2, "201", 0, 1);
    m_log.take();
    fromSip(Bytes(kNotifyBLF).i16(-25536));
    EXPECT_EQ((LedWrites{"21 0", "21 0", "20 1"}), takeLedWrites());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("BLF subscription -25536 not in the cache")) << log;

    // Nothing for no records. A count the frame cannot hold is refused on arrival (the
    // empty batch behind it shows the refused one was not handed on); given to the registry
    // directly, no more records are read than the payload holds, and a negative count reads none.
    fromSip(batch({}, 0));
    ASSERT_TRUE(UiChain::client(MODULE_VOIP).send(MODULE_PHONE, batch({{line1, 0, 1}}, 5)));
    ASSERT_TRUE(UiChain::client(MODULE_VOIP).send(MODULE_PHONE, batch({{line1, 0, 1}}, -3)));
    fromSip(batch({}, 0));
    EXPECT_TRUE(takeLedWrites().empty());
    m_log.take();
    const std::vector<uint8_t> negative = batch({{line1, 0, 1}}, -3);
    CommandManager::instance().notifyBLFs(negative.data() + 1, negative.size() - 1, CommandManager::BLF);
    EXPECT_TRUE(takeLedWrites().empty());
    const std::vector<uint8_t> tooMany = batch({{line1, 0, 1}}, 5);
    CommandManager::instance().notifyBLFs(tooMany.data() + 1, tooMany.size() - 1, CommandManager::BLF);
    EXPECT_EQ((LedWrites{"17 0", "17 0", "16 1", "19 0", "19 0", "18 1"}), takeLedWrites());
    EXPECT_NE(std::string::npos, m_log.take().find("BLF batch of 5 records holds only 1"));
}

TEST_F(UiCommandKeysTest, BlfKeyShowsTheLineStateOnLedAndIcon)
{
    const int line = blfRow(1, "401");
    MonitoringCache::instance().updateAll();
    configure(F9, "BLF", "Account=1,Number=401");
    const struct {
        int direction;
        int state;
        int colour;
        int mode;
        int icon;
    } rows[] = {
        {2, 2, 1, 3, 12}, {0, 2, 1, 2, 9},  {1, 2, 1, 2, 11}, {1, 3, 0, 1, 9},  {1, 4, 1, 2, 11},
        {2, 4, 1, 3, 12},  {0, 4, 1, 3, 9},  {1, 5, 1, 1, 11}, {2, 5, 1, 1, 12}, {0, 5, 1, 1, 9},  {2, 1, 0, 1, 9},
        {0, 7, 0, 1, 9},   {2, 0, -1, 0, 9},
    };
    EXPECT_EQ(-1, key(F9)->ledColor()) << "a line without dialog state";
    int colour = -1;
    int mode = 0;
    takeLedWrites();
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.direction) + "/" + std::to_string(r.state));
        fromSip(batch({{line, uint8_t(r.direction), uint8_t(r.state)}}, 1));
        EXPECT_EQ(r.colour, key(F9)->ledColor());
        EXPECT_EQ(r.mode, key(F9)->ledMode());
        EXPECT_EQ(r.icon, key(F9)->imageNumber);
        const LedWrites writes = takeLedWrites();
        if (r.colour == colour && r.mode == mode) {
            EXPECT_TRUE(writes.empty()) << "the LED already shows it";
            continue;
        }
        colour = r.colour;
        mode = r.mode;
        // F9's channels: 8 green, 9 red.
        const std::string last = r.colour == 0 ? "8 1" : r.colour == 1 ? "9 " + std::to_string(r.mode) : "9 0";
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(last, writes.back());
    }

    // A line the cache does not hold: an error line and a dark LED.
    m_log.take();
    configure(F10, "BLF", "Account=1,Number=499");
    EXPECT_NE(std::string::npos, m_log.take().find("BLF subscription not found in cache"));
    EXPECT_EQ(-1, key(F10)->ledColor());
    EXPECT_EQ(9, key(F10)->imageNumber);
    EXPECT_EQ("499", key(F10)->text().toStdString());
}

TEST_F(UiCommandKeysTest, AKeyWhoseLineStateIsUnknownIsNotDrawnFree)
{
    // Lines idle, ringing, talking; one whose subscription was refused or ended (its row
    // says no state) and one never subscribed (no row).
    const int idle = blfRow(1, "601");
    const int ringing = blfRow(1, "602");
    const int talking = blfRow(1, "603");
    const int ended = blfRow(1, "604");
    ASSERT_GT(ended, 0);
    MonitoringCache::instance().updateAll();
    configure(F5, "BLF", "Account=1,Number=601,Label=Idle");
    configure(F6, "BLF", "Account=1,Number=602,Label=Ringing");
    configure(F7, "BLF", "Account=1,Number=603,Label=Talking");
    configure(F8, "BLF", "Account=1,Number=604,Label=Ended");
    configure(F9, "BLF", "Account=1,Number=605,Label=Never");
    fromSip(batch({{idle, 0, 1}, {ringing, 2, 4}, {talking, 1, 5}, {ended, 0, 0}}, 4));

    // How many pixels of a key show a colour: the style's green or red, or the image's own grey.
    auto pixels = [](FuncButton *k, const QString &colour) {
        const QImage image = k->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                n += QColor(image.pixel(x, y)).name() == colour;
        return n;
    };
    const QString grey = "#b1b1b1";
    enum Drawn { Free, Busy, Unknown };
    const struct {
        int code;
        Drawn drawn;
    } keys[] = {{F5, Free}, {F6, Busy}, {F7, Busy}, {F8, Unknown}, {F9, Unknown}};
    m_window->show();
    for (const char *theme : {"Dark", "Light"}) {
        SCOPED_TRACE(theme);
        set("config.UserInterface.Common", "Theme", theme);
        QApplication::processEvents();
        const QString green = StyleManager::instance().funcButtonIconColorGreen().toLower();
        const QString red = StyleManager::instance().funcButtonIconColorRed().toLower();
        ASSERT_FALSE(green.isEmpty());
        ASSERT_FALSE(red.isEmpty());
        // The keys draw their icons anew, in the theme's colours, at every notice.
        fromSip(batch({{idle, 0, 1}, {ringing, 2, 4}, {talking, 1, 5}, {ended, 0, 0}}, 4));
        QApplication::processEvents();
        saveScreenshot(m_window.get(), "ui", std::string("blf_keys_idle_ringing_talking_unknown_") + theme);
        for (const auto &k : keys) {
            SCOPED_TRACE(key(k.code)->text().toStdString());
            EXPECT_EQ(k.drawn == Free, pixels(key(k.code), green) > 20) << "green";
            EXPECT_EQ(k.drawn == Busy, pixels(key(k.code), red) > 20) << "red";
            EXPECT_EQ(k.drawn == Unknown, pixels(key(k.code), grey) > 20) << "grey";
            EXPECT_EQ(k.drawn == Free ? LED::Green : k.drawn == Busy ? LED::Red : LED::None, key(k.code)->ledColor());
        }
    }

    // The ended line's next notice says idle: its key turns green; a subscription that ends
    // greys a key that was green.
    const QString green = StyleManager::instance().funcButtonIconColorGreen().toLower();
    fromSip(batch({{ended, 0, 1}, {idle, 0, 0}}, 2));
    QApplication::processEvents();
    EXPECT_GT(pixels(key(F8), green), 20);
    EXPECT_EQ(0, pixels(key(F5), green));
    EXPECT_GT(pixels(key(F5), grey), 20);
    m_window->hide();
}

TEST_F(UiCommandKeysTest, ALineThatChangesWakesTheIdleScreen)
{
    const int line = blfRow(1, "501");
    MonitoringCache::instance().updateAll();
    configure(F5, "BLF", "Account=1,Number=501");
    configure(F6, "BLF", "Account=1,Number=501");
    ScreenSaver *saver = m_screens->root->screenSaver();
    ASSERT_NE(nullptr, saver);

    saver->show();
    ASSERT_FALSE(saver->isHidden());
    fromSip(batch({{line, 2, 2}}, 1));
    EXPECT_TRUE(saver->isHidden()) << "a state change wakes the idle screen";

    saver->show();
    fromSip(batch({{line, 2, 2}}, 1));
    EXPECT_FALSE(saver->isHidden()) << "no change wakes nothing";

    // Removing one key darkens only that key; the other keeps the line's state, and the next
    // refresh is no change.
    takeLedWrites();
    configure(F6, "", "Account=1,Number=501");
    EXPECT_EQ((LedWrites{"18 0", "19 0"}), takeLedWrites());
    EXPECT_EQ(LED::Red, key(F5)->ledColor());
    EXPECT_EQ("", key(F6)->text().toStdString());
    fromSip(batch({{line, 2, 2}}, 1));
    EXPECT_TRUE(takeLedWrites().empty());
    EXPECT_FALSE(saver->isHidden());
    saver->hide();
}

TEST_F(UiCommandKeysTest, CallKeyPressBySituation)
{
    configure(F5, "Call", "Account=1,Number=601");
    configure(F6, "Call", "Account=3,Number=602");
    const std::string disabled = Localization::instance().text("loc.accountDisabled", "Account disabled");

    // The idle screen dials.
    key(F5)->execute();
    auto calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("601", column(calls[0].first, "number"));
    EXPECT_EQ(0, calls[0].second);
    EXPECT_EQ("CallScreen", top());

    // A menu screen on top takes no key call.
    newScreens();
    enterNamed("Settings");
    key(F5)->execute();
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ("Settings", top());

    // An outgoing call still being set up: nothing.
    newScreens();
    ASSERT_FALSE(voipRows({"call-out", "700", "0"}).empty());
    CallsCacheList::getInstance().update();
    key(F5)->execute();
    EXPECT_TRUE(madeCalls(frames()).empty());

    // A disabled account: the error screen.
    newScreens();
    key(F6)->execute();
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(disabled, m_screens->error->text().toStdString());

    // The forward screen of a ringing call forwards it and is left.
    newScreens();
    const int ringing = incomingCall("800", 1, "ringing");
    enterNamed("Forward");
    key(F5)->execute();
    EXPECT_EQ((Frames{Bytes(80).i32(5).i32(ringing).text("601", 256)}), frames());
    EXPECT_NE("Forward", top());

    // Two calls ringing on another account: none is the one to forward.
    newScreens();
    incomingCall("801", 2, "ringing");
    incomingCall("802", 2, "ringing");
    enterNamed("Forward");
    m_log.take();
    key(F5)->execute();
    EXPECT_TRUE(frames().empty()) << "never a forward of call -1";
    EXPECT_EQ("Forward", top());
    EXPECT_NE(std::string::npos, m_log.take().find("no ringing call to forward"));
}

TEST_F(UiCommandKeysTest, BlfKeyOverARingingLineSendsItsCallAsAPickup)
{
    const int line = blfRow(1, "950");
    const std::vector<int> dialog = voipRows({"dialog", std::to_string(line), "960"});
    ASSERT_EQ(1u, dialog.size());
    configure(F7, "BLF", "Account=1,Number=950");
    const struct {
        int direction;
        int state;
        int flag;
    } dialogs[] = {{2, 2, 1}, {0, 3, 1}, {2, 4, 1}, {1, 2, 0}, {2, 5, 0}, {2, 1, 0}};
    for (const auto &d : dialogs) {
        SCOPED_TRACE(std::to_string(d.direction) + "/" + std::to_string(d.state));
        newScreens();
        sqlOn(kBLFDb, "UPDATE SIPDialogs SET direct = " + std::to_string(d.direction) +
                          ", state = " + std::to_string(d.state) + " WHERE id = " + std::to_string(dialog[0]) + ";");
        key(F7)->execute();
        const auto calls = madeCalls(frames());
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("950", column(calls[0].first, "number"));
        EXPECT_EQ(d.flag, calls[0].second);
    }

    // The BLF status cannot be read: the press still calls, as an ordinary call.
    newScreens();
    sqlOn(kBLFDb, "UPDATE SIPDialogs SET direct = 2, state = 2;");
    ChildProcess locker;
    ASSERT_TRUE(locker.start({buildPath("ui/autotests/ui_voip_rows"), "lock", kBLFDb}, rootPath("/tmp/lock.out")));
    ASSERT_TRUE(locker.waitOutput("locked", 10000));
    m_log.take();
    key(F7)->execute();
    locker.kill(SIGKILL);
    const auto calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0, calls[0].second);
    EXPECT_NE(std::string::npos, m_log.take().find("BLF status not readable"));
}

TEST_F(UiCommandKeysTest, BlfKeyDuringATalkingCallFollowsTheDialType)
{
    configure(F5, "BLF", "Account=1,Number=901");
    configure(F6, "Call", "Account=1,Number=902");
    const std::string common = "config.UserInterface.Buttons.Common";
    auto talking = [&](const char *number) {
        newScreens();
        const int id = incomingCall(number, 1, "talking");
        m_screens->callScreen->restoreCallScreens();
        ScreenStack::instance().enterCallScreen(id, nullptr);
        EXPECT_TRUE(ScreenStack::instance().isAnsweredCallOnTop());
        UiChain::drainVoip();
        return id;
    };

    // A new call: the talking call is held and the number called.
    for (const char *type : {"NewCall", "Other"}) {
        SCOPED_TRACE(type);
        set(common, "DSSButtonDialType", type);
        const int call = talking("1000");
        key(F5)->execute();
        const Frames sent = frames();
        EXPECT_EQ(Bytes(80).i32(3).i32(call).get(), sent.front()) << "held first";
        ASSERT_EQ(1u, madeCalls(sent).size());
        EXPECT_EQ("901", column(madeCalls(sent)[0].first, "number"));
    }

    // Blind: the call goes to the number at once.
    set(common, "DSSButtonDialType", "BlindTransfer");
    int call = talking("1001");
    m_log.take();
    key(F5)->execute();
    EXPECT_NE(std::string::npos, m_log.take().find("Button type is BLF. DSSButtonDialType is BlindTransfer"));
    Frames sent = frames();
    EXPECT_TRUE(madeCalls(sent).empty());
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), Bytes(80).i32(4).i32(call).i32(-1).text("901", 256).get()))
        << sent.size();

    // On the transfer screen a BLF key always calls the number first (the attended road).
    call = talking("1004");
    enterNamed("Transfer");
    m_log.take();
    key(F5)->execute();
    EXPECT_NE(std::string::npos, m_log.take().find("Button type is BLF. DSSButtonDialType is NewCall"))
        << "the transfer screen, the value BlindTransfer";
    sent = frames();
    ASSERT_EQ(1u, madeCalls(sent).size());
    EXPECT_EQ("901", column(madeCalls(sent)[0].first, "number"));
    EXPECT_EQ(call, CallsManager::getInstance().getTransferCallId());

    // A Call key during a talking call always calls.
    call = talking("1002");
    key(F6)->execute();
    EXPECT_EQ(1u, madeCalls(frames()).size());

    // Attended: the first press calls the number while the call waits, the second, once the
    // consultation call talks, hands the call over.
    set(common, "DSSButtonDialType", "AttendedTransfer");
    call = talking("1003");
    key(F5)->execute();
    const auto consultation = madeCalls(frames());
    ASSERT_EQ(1u, consultation.size());
    const int to = consultation[0].first;
    EXPECT_EQ(call, CallsManager::getInstance().getTransferCallId());
    EXPECT_EQ(to, CallsManager::getInstance().getTransferTargetCallId());
    key(F5)->execute();
    EXPECT_TRUE(frames().empty()) << "the consultation call still rings back";
    voipRows({"status", std::to_string(to), "talking"});
    CallsCacheList::getInstance().update();
    const int32_t answered = to;
    m_screens->callScreen->processVoIPCallTalking(reinterpret_cast<const uint8_t *>(&answered));
    ASSERT_TRUE(ScreenStack::instance().isAnsweredCallOnTop());
    key(F5)->execute();
    sent = frames();
    EXPECT_NE(sent.end(), std::find_if(sent.begin(), sent.end(), [](const std::vector<uint8_t> &f) {
                  return f.size() > 4 && f[0] == 80 && f[1] == 4;
              })) << "a transfer frame";
}

TEST_F(UiCommandKeysTest, PickupKeysDialTheirCodesAsPickups)
{
    const std::string pickup = "config.VoIP.Accounts.Account1.SupplementaryServices.Pickup";
    configure(F5, "Pickup", "Account=1,Number=201");
    EXPECT_EQ("201", key(F5)->text().toStdString());
    EXPECT_EQ(14, key(F5)->imageNumber);
    const struct {
        const char *mode;
        const char *withHash;
        const char *enable;
        const char *dialled;  // "" nothing
        const char *logged;
    } cases[] = {
        {"FeatureCode", "true", "true", "*8201#", ""},
        {"FeatureCode", "false", "true", "*8201", ""},
        {"Replaces", "true", "true", "201", ""},
        {"replaces", "true", "true", "", "Pickup is not possible, mode 'replaces' is unknown"},
        {"Replaces", "true", "false", "", "Pickup is disabled, ignore"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.withHash + " " + c.enable);
        newScreens();
        ASSERT_TRUE(UiSettings::set({{pickup.c_str(), "Mode", c.mode},
                                     {pickup.c_str(), "CodeWithHash", c.withHash},
                                     {pickup.c_str(), "Enable", c.enable}}));
        m_log.take();
        key(F5)->execute();
        const auto calls = madeCalls(frames());
        if (!*c.dialled) {
            EXPECT_TRUE(calls.empty());
            EXPECT_NE(std::string::npos, m_log.take().find(c.logged));
            continue;
        }
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.dialled, column(calls[0].first, "number"));
        EXPECT_EQ(1, calls[0].second) << "sent as a pickup";
    }

    // The LED is steady green while the call of the last press exists.
    newScreens();
    ASSERT_TRUE(UiSettings::set({{pickup.c_str(), "Enable", "true"}}));
    m_window->updateFuncButtons();
    EXPECT_EQ(-1, key(F5)->ledColor()) << "the calls of the cases are gone";
    takeLedWrites();
    key(F5)->execute();
    ASSERT_EQ(1u, madeCalls(frames()).size());
    EXPECT_EQ(LED::Green, key(F5)->ledColor());
    EXPECT_EQ(LED::freeze, key(F5)->ledMode());
    EXPECT_EQ((LedWrites{"17 0", "17 0", "16 1"}), f5Writes(takeLedWrites()));
    m_window->updateFuncButtons();
    EXPECT_EQ(LED::Green, key(F5)->ledColor());
    clearCalls();
    m_window->updateFuncButtons();
    EXPECT_EQ(-1, key(F5)->ledColor());
    EXPECT_EQ((LedWrites{"16 0", "17 0"}), f5Writes(takeLedWrites()));

    // A key attached to a registered pickup command is refreshed at once.
    configure(F6, "Pickup", "Account=1,Number=201");
    EXPECT_EQ(key(F5)->pressCommand(), key(F6)->pressCommand());
    EXPECT_EQ(14, key(F6)->imageNumber);
}

TEST_F(UiCommandKeysTest, GroupPickupKeyFollowsTheAccountsCode)
{
    const std::string group = "config.VoIP.Accounts.Account1.SupplementaryServices.GroupPickup";
    set(group, "Code", "*9");
    configure(F7, "GroupPickup", "Account=1");
    EXPECT_EQ("*9", key(F7)->text().toStdString());
    EXPECT_EQ("*9", key(F7)->number().toStdString());
    EXPECT_EQ(15, key(F7)->imageNumber);
    key(F7)->execute();
    auto calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("*9", column(calls[0].first, "number"));
    EXPECT_EQ(0, calls[0].second) << "an ordinary call";

    // A new code: the number and the dialled text follow; the label keeps what it showed.
    newScreens();
    set(group, "Code", "*77");
    EXPECT_EQ("*77", key(F7)->number().toStdString());
    EXPECT_EQ("*9", key(F7)->text().toStdString());
    key(F7)->execute();
    calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("*77", column(calls[0].first, "number"));

    // A number of its own is dialled instead.
    newScreens();
    configure(F7, "GroupPickup", "Account=1,Number=555");
    EXPECT_EQ("555", key(F7)->text().toStdString());
    key(F7)->execute();
    calls = madeCalls(frames());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("555", column(calls[0].first, "number"));
}
