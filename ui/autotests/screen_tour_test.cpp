// The screen tour: the real main window over the shipped menu description, the real broker
// and sim-configd, walked by keys in one theme and language per case. Every screen the idle
// screen's soft keys lead to (and the screens of the function keys), the call screens of a
// call from the SIP program's slot, the banners and notices their events raise, and the
// screens only the program opens by name, each saved under test-artifacts/ui/tour and checked
// as a user reads it: no raw localisation key or fallback text, every text fits its widget at
// a themed size, stands out 4.5:1 from what is behind it (in a menu list also on the selection
// of each kind of row, pictures included), every icon draws, a scrolling list fills its
// height, and no two widgets overlap unless one is a banner, the volume pop-up or the screen
// saver.

#include <unistd.h>

#include <QDir>
#include <QProgressBar>

#include <iostream>
#include <sstream>

#include "FactoryTestSupport.h"
#include "ScreenTour.h"
#include "UiScreens.h"
#include "calls/LocalConference.h"
#include "menumanager/MenuWindow.h"
#include "tests/TestManager.h"
#include "tests/TestUnit.h"
#include "tests/USBTest.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "history/Clock.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/banner_controller/BannerController.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/screens/CheckAccessScreen.h"
#include "menumanager/screens/RootState.h"

using namespace ui_test;

namespace {

const char kHistory[] = "/mnt/nand/phone_data/call_history/history.db";
const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";
const char kRemote[] = "/var/lib/databases/remotebook.db";
const char kCommon[] = "config.UserInterface.Common";

struct Look {
    const char *theme;
    const char *language;
};
// The case names stay the same from run to run.
void PrintTo(const Look &look, std::ostream *out)
{
    *out << look.theme << " " << look.language;
}

// Every kind of function key, with a label that the key elides and one from the menus.
std::string functionKeys()
{
    const std::string b = "config.UserInterface.Buttons.";
    std::string tree;
    const char *keys[][2] = {
        {"F5", "Screen|Screen=Settings.Display"},
        {"F6", "Call|Account=1,Number=201,Label=Reception"},
        {"F7", "BLF|Account=1,Number=301,Label=Front desk of the second floor"},
        {"F8", "DND|"},
        {"F9", "Pickup|Account=1,Number=304,Label=Kitchen"},
        {"F10", "GroupPickup|Account=1"},
        {"F11", "Account|Account=2"},
        {"F12", "CFU|Account=1,Number=300"},
        {"F13", "Screen|Screen=Status.Network"},
        {"F14", "GroupListening|"},
    };
    for (const auto &k : keys) {
        const std::string spec = k[1];
        const size_t bar = spec.find('|');
        tree += b + k[0] + " Function " + spec.substr(0, bar) + "\n" + b + k[0] + " Params " + spec.substr(bar + 1) + "\n";
    }
    return tree;
}

class ScreenTourTest : public UiScreensTest, public ::testing::WithParamInterface<Look> {
protected:
    static void SetUpTestSuite()
    {
        startSettings("config.UserInterface.Notifications VoiceMessages true\n"
                      "config.VoIP.Accounts.Account1.Common Name Reception\n" +
                      functionKeys());
    }
    void SetUp() override
    {
        UiScreensTest::SetUp();
        ASSERT_TRUE(UiSettings::set({{kCommon, "Theme", GetParam().theme}, {kCommon, "Language", GetParam().language}}));
        UiSettings::pump();
        // Lists with rows: a few calls of every kind and a small phonebook.
        sqlOn(kHistory, "DELETE FROM HistoryCalls;");
        sqlOn(kLocal, "DELETE FROM Contacts; DELETE FROM Groups;"
                      "INSERT INTO Groups (id, name) VALUES (1, 'Family'), (2, 'Staff');"
                      "INSERT INTO Contacts (name, number, number2, number3, group_id) VALUES"
                      " ('Anna Petrova', '101', '102', '', 1), ('Bob', '202', '', '', 2);");
        sqlOn(kRemote, "DELETE FROM Contacts; DELETE FROM Groups;"
                       "INSERT INTO Groups (id, name) VALUES (7, 'Staff');"
                       "INSERT INTO Contacts (name, number, group_id) VALUES ('Ann', '100', 7), ('Ben', '101', 7);");
        voipRows({"history", "dialed", "2001", "0", "1", "200: OK", "history", "answered", "2002", "0", "1", "200: OK",
                  "history", "missed", "2003", "1", "1", "200: OK"});
        MissedCallsController::instance().resetMissedCalls();
        // The idle clock takes the language at its next tick, within a second.
        auto *clock = m_window->findChild<TimeDateWidget *>();
        ASSERT_NE(nullptr, clock);
        const QLocale locale(std::string(GetParam().language) == "RU" ? QLocale::Russian : QLocale::English);
        const auto dateLine = [&] {
            QString date = locale.toString(Clock::currentDateTime(), TimeDateWidget::dateFormat());
            date[0] = date[0].toUpper();
            return date;
        };
        EXPECT_TRUE(waitUntil([&] { return clock->dateButton()->text() == dateLine(); }, 3000))
            << clock->dateButton()->text().toStdString() << " is not " << dateLine().toStdString();
        m_tour.reset(new ScreenTour(m_window.get(), [this](int code) { key(code); },
                                    std::string(GetParam().theme) + "-" + GetParam().language));
    }
    void TearDown() override
    {
        report();
        m_tour.reset();
        UiScreensTest::TearDown();
    }

    // The screens visited and the findings, printed and kept beside the screenshots.
    void report()
    {
        std::ostringstream out;
        out << "screens visited (" << m_tour->stops().size() << "):\n";
        for (const ScreenTour::Stop &s : m_tour->stops())
            out << "  " << s.screen << "  [" << s.road << "] " << s.ms << " ms\n";
        for (const ScreenTour::Finding &f : m_tour->findings())
            out << "finding: " << f.screen << " | " << f.look.check << " | " << f.look.widget << " | \"" << f.look.text
                << "\" | " << f.look.measured << " | " << f.file << "\n";
        std::cout << out.str();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string file = name;
        for (char &c : file)
            if (c == '/')
                c = '-';
        phone_test::writeFile(phone_test::artifactDir("ui/tour") + "/tour-" + file + ".txt", out.str());
        EXPECT_TRUE(m_tour->findings().empty()) << m_tour->findings().size() << " findings; see above";
    }

    RootState *root() const { return static_cast<RootState *>(ScreenFactory::instance().getRootState()); }
    void toSip(uint8_t type, const std::vector<uint8_t> &payload) { sendToWindow(m_window.get(), type, payload); }
    // The SIP program's end of a call: its row gone, then the event.
    void endCall(int id, int historyId = 0)
    {
        voipRows({"delete", std::to_string(id)});
        CallsCacheList::getInstance().update();
        toSip(MQType::callEnd, Bytes().i32(id).i32(historyId));
    }
    // Every call the call screen holds ended as the SIP program ends it, so that the next call
    // screen shows its own call alone, as a user sees it.
    void endAllCalls()
    {
        if (CallScreen *calls = ScreenStack::instance().callScreen())
            for (int id : calls->getCallScreenList()->getCallIds())
                endCall(id);
        endCalls();
    }

    std::unique_ptr<ScreenTour> m_tour;
};

// The idle screen and every screen its soft keys lead to, row by row, in three parts.
TEST_P(ScreenTourTest, MenusPart1)
{
    ASSERT_EQ("RootState", top());
    m_tour->share(0, 3);
    m_tour->walk({});
    EXPECT_TRUE(m_tour->seen().count("Menu"));
}

TEST_P(ScreenTourTest, MenusPart2)
{
    ASSERT_EQ("RootState", top());
    m_tour->share(1, 3);
    m_tour->walk({});
}

TEST_P(ScreenTourTest, MenusPart3)
{
    ASSERT_EQ("RootState", top());
    m_tour->share(2, 3);
    m_tour->walk({});
}

// The function keys that open screens, the call screens of calls from the SIP program's slot
// (a local conference among them), the banners and notices raised by events, the pickup list
// a ringing monitored line brings, and the choice of a contact's numbers.
TEST_P(ScreenTourTest, CallsAndNotices)
{
    ASSERT_EQ("RootState", top());
    m_tour->look("Idle");
    // F5 to F12, then the two keys of the right column's foot (13 and 14).
    std::vector<int> keys;
    for (int code = Qt::Key_F5; code <= Qt::Key_F12; ++code)
        keys.push_back(code);
    keys.push_back(Qt::Key_W);
    keys.push_back(Qt::Key_E);
    for (size_t i = 0; i < keys.size(); ++i) {
        key(keys[i]);
        if (top() != "RootState")
            m_tour->look("FunctionKey" + std::to_string(i + 1) + "." + top());
        endAllCalls();
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }

    // The banners over the idle screen: new voice mail and missed calls, one at a time.
    toSip(MQType::notifyVoiceMail, Bytes().u8(0).i32(1).i32(2).i32(1).i32(0).i32(0));
    voipRows({"history", "missed", "2004", "0", "0", "0"});
    key(Qt::Key_S);
    ScreenStack::instance().goToRoot();
    flushDeletes();
    for (int shown = 0; shown < 2 && root()->bannerController()->shownBanner(); ++shown) {
        const bool missed = root()->bannerController()->shownBanner() == root()->missedCallsBanner();
        m_tour->look(missed ? "Banner.MissedCalls" : "Banner.VoiceMail");
        key(Qt::Key_F1);
    }
    EXPECT_TRUE(m_tour->seen().count("Banner.MissedCalls"));
    EXPECT_TRUE(m_tour->seen().count("Banner.VoiceMail"));

    // A ringing dialog of a monitored line brings the pickup list over the idle screen; the
    // notice of every dialog's end takes it away.
    const std::vector<int> blf = voipRows({"blf", "0", "301"});
    ASSERT_EQ(1u, blf.size());
    const std::vector<int> dialog =
        voipRows({"dialog-full", std::to_string(blf[0]), "301", "Front desk", "301", "", "2001", "2", "4"});
    ASSERT_EQ(1u, dialog.size());
    toSip(MQType::NotifyDialog, Bytes().i32(dialog[0]).u8(0));
    if (top() == "BLFPickup")
        m_tour->look("BLFPickup");
    EXPECT_TRUE(m_tour->seen().count("BLFPickup")) << top();
    toSip(MQType::NotifyDialog, Bytes().i32(-1).u8(0));
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // Ok on a contact with two numbers asks which one to call: the first group's first contact.
    m_tour->take({{ScreenTour::Step::Key, Qt::Key_F1}, {ScreenTour::Step::Row, 2}, {ScreenTour::Step::Row, 0},
                  {ScreenTour::Step::RowRight, 0}});
    ASSERT_EQ("LocalBookContacts", top());
    key(Qt::Key_Return);
    if (top() == "SelectCallingNumberScreen")
        m_tour->look(top());
    EXPECT_TRUE(m_tour->seen().count("SelectCallingNumberScreen")) << top();
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // The access check refuses a wrong PIN with its notice.
    CheckAccessScreen::resetFailures();
    ASSERT_TRUE(UiSettings::set({{"config.System.PIN", "Code", encryptedSecret("2468").c_str()},
                                 {"config.System.Access.Menu", "Password", "true"}}));
    open("Settings.CheckAccess");
    digits("1111");
    key(Qt::Key_F4);
    if (auto *check = topAs<CheckAccessScreen>(); check && check->banner() && check->banner()->isVisible())
        m_tour->look("Notice.WrongPin");
    EXPECT_TRUE(m_tour->seen().count("Notice.WrongPin")) << top();
    ScreenStack::instance().goToRoot();
    flushDeletes();
    CheckAccessScreen::resetFailures();
    ASSERT_TRUE(UiSettings::set({{"config.System.Access.Menu", "Password", "false"}}));

    // A call comes in, is answered, held; a second one waits; both end.
    const int first = incomingCall("2001", 1, "ringing");
    toSip(MQType::callReceiveInvite, Bytes().i32(first).u8(0).u8(0).i32(0).u8(0));
    m_tour->look("Call.Incoming");
    // The keys of a call screen that open a screen of their own: forward, then transfer.
    auto visitKey = [this](int code) {
        key(code);
        if (top() != "CallScreen")
            m_tour->look("Call." + top());
        for (int i = 0; i < 3 && top() != "CallScreen"; ++i)
            key(Qt::Key_Escape);
        EXPECT_EQ("CallScreen", top());
    };
    visitKey(Qt::Key_F2);
    voipRows({"talk", std::to_string(first)});
    CallsCacheList::getInstance().update();
    toSip(MQType::callTalking, Bytes().i32(first).u8(0));
    m_tour->look("Call.Answered");
    visitKey(Qt::Key_F1);
    const int second = incomingCall("2002", 1, "ringing");
    toSip(MQType::callReceiveInvite, Bytes().i32(second).u8(0).u8(0).i32(0).u8(0));
    m_tour->look("Call.Waiting");
    voipRows({"status", std::to_string(first), "holded"});
    CallsCacheList::getInstance().update();
    toSip(MQType::notifyCallStatus, Bytes().i32(first).u8(4).u8(0));
    m_tour->look("Call.Held");
    // The lists a local and a server conference pick their calls from: both calls.
    for (const char *list : {"HoldCallsList", "RConferenceHoldCalls"}) {
        open(list);
        m_tour->look(list);
        key(Qt::Key_Escape);
        EXPECT_EQ("CallScreen", top());
    }
    // The waiting call answered and joined with the held one in a local conference by the
    // answered screen's conference key.
    ASSERT_TRUE(UiSettings::set({{"config.VoIP.Accounts.Account1.SIP.Conference", "Mode", "Local"}}));
    UiSettings::pump();
    LocalConference::getInstance().updateMode(1);
    voipRows({"talk", std::to_string(second)});
    CallsCacheList::getInstance().update();
    toSip(MQType::callTalking, Bytes().i32(second).u8(0));
    key(Qt::Key_F3);
    if (LocalConference::getInstance().getState() != LocalConference::NONE)
        m_tour->look("Call.LocalConference");
    EXPECT_TRUE(m_tour->seen().count("Call.LocalConference")) << LocalConference::getInstance().stateName();
    for (int id : {second, first})
        endCall(id);
    LocalConference::getInstance().clear();
    endAllCalls();
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // A number dialled, the call placed, refused busy: the notice of its end.
    NetworkState &network = Monitoring::instance().getNetworkState();
    network.ready = network.linkUp = network.usable = true;
    digits("3001");
    m_tour->look("DialNumber");
    key(Qt::Key_Return);
    const int out = CallsManager::getInstance().getCallIdByNumber("3001");
    ASSERT_GT(out, 0) << top();
    m_tour->look("Call.Outgoing");
    EXPECT_EQ(1, ScreenStack::instance().callScreen()->getCallScreenList()->getCallIds().size()) << "one call on the screen";
    const std::vector<int> history = voipRows({"history", "dialed", "3001", "0", "0", "486 Busy Here"});
    ASSERT_EQ(1u, history.size());
    endCall(out, history[0]);
    m_tour->look("Notice.CallEnded");
    endAllCalls();
}

// The screens that no key road from the idle screen reaches, opened by name as the program or
// another screen's key opens them, and walked from there: the voice-mail information of an
// account, the per-account DND list, the manual date and time (its rows greyed in NTP mode),
// the firmware upgrade box and, last, the reboot box, after which the program quits.
TEST_P(ScreenTourTest, ScreensOpenedByName)
{
    ASSERT_TRUE(UiSettings::set({{"config.System.Time.Common", "Mode", "Manual"}}));
    UiSettings::pump();
    for (const char *name : {"Messages.VoiceMail.Account1", "CustomDND", "DateTime.ManualSetting", "UpgradeFW", "Rebooting"}) {
        ScreenStack::instance().goToRoot();
        flushDeletes();
        open(name);
        ASSERT_EQ(name, top());
        m_tour->walk({});
        EXPECT_TRUE(m_tour->seen().count(name));
    }
    EXPECT_TRUE(m_tour->seen().count("DateTime.ManualSetting.Time"));
}

// The factory test mode in its re-run form (every test once, then the results; the first
// run's root shell is the production line's), walked test by test by the keys that step on:
// each test's description and running screen, the key table with pressed keys, the first
// display pattern, the USB check without a drive and then with one (the drive stand-ins over
// a folder of the run root) to its green bar, and the coloured result table.
TEST_P(ScreenTourTest, FactoryTestMode)
{
    const std::string marker = phone_test::rootPath(kMarker);
    phone_test::writeFile(marker, "");
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (phone_test::sourcePath("sim/bin") + ":" + path).c_str(), 1);
    const std::string drive = phone_test::rootPath("/sim/usb/sda1");
    const std::string blkid = phone_test::rootPath("/tmp/blkid.out");
    // The marker, the stand-ins and the drive go again however the walk ends.
    struct Restore {
        std::string marker, path, drive, blkid;
        ~Restore()
        {
            unlink(marker.c_str());
            unlink(blkid.c_str());
            QDir(QString::fromStdString(drive)).removeRecursively();
            setenv("PATH", path.c_str(), 1);
        }
    } restore{marker, path, drive, blkid};
    QDir(QString::fromStdString(drive)).removeRecursively();
    unlink(blkid.c_str());

    // The display test's patterns are windows of their own over the whole display.
    m_tour->allowWindow("displayTestImage");
    m_tour->allowWindow("displayTestColour");
    m_window->startFactoryTest();
    TestManager *manager = m_window->testManager();
    ASSERT_EQ("TestState", top());
    auto click = [this](int code) {
        key(code);
        key(code, QEvent::KeyRelease);
    };
    // The screen of the test at position id, its description first where it has one.
    auto at = [&](int id, const std::string &name) {
        EXPECT_EQ(id, manager->current()) << name;
        m_tour->look("Factory." + name + (manager->mode() == TestManager::Describing ? ".Description" : ""));
    };
    auto waitFor = [](const std::function<bool()> &condition) { return waitUntil(condition, 60000); };

    at(0, "Keyboard");
    for (int code : {Qt::Key_1, Qt::Key_5, Qt::Key_Up})
        click(code);
    at(0, "Keyboard");
    click(Qt::Key_F4);
    at(1, "Leds");
    click(Qt::Key_Right);
    QWidget *pattern = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "displayTestImage" && w->isVisible())
            pattern = w;
    ASSERT_NE(nullptr, pattern);
    EXPECT_EQ(QRect(0, 0, 800, 480), pattern->geometry());
    EXPECT_EQ(2, manager->current());
    m_tour->look("Factory.Display", {}, pattern);
    for (int i = 0; i < 10 && manager->current() == 2; ++i)
        click(Qt::Key_Return);
    at(3, "Speakers");
    click(Qt::Key_F1);
    click(Qt::Key_Return);
    at(4, "Microphones");
    click(Qt::Key_Right);
    at(5, "Network");
    click(Qt::Key_Right);

    auto *usb = qobject_cast<USBTest *>(manager->test(6));
    ASSERT_NE(nullptr, usb);
    const auto bar = [usb] { return usb->progressBar()->text().toStdString(); };
    ASSERT_TRUE(waitFor([&] { return bar() == "7. Отсутствует USB flash!"; })) << bar();
    at(6, "USB.NoDrive");
    // Back to the network test and on again, now with a drive.
    click(Qt::Key_Left);
    QDir().mkpath(QString::fromStdString(drive));
    phone_test::writeFile(blkid, "/dev/sda1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n");
    click(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return usb->attemptLabel()->isVisible(); })) << bar();
    at(6, "USB.Checking");
    ASSERT_TRUE(waitFor([&] { return bar() == "УСПЕШНО"; })) << bar();
    at(6, "USB.Passed");
    click(Qt::Key_Right);

    at(7, "PowerOfModules");
    click(Qt::Key_Right);
    at(8, "Modules");
    click(Qt::Key_Right);
    at(9, "Results");
    click(Qt::Key_Return);
    EXPECT_EQ("RootState", top());
}

// The checks themselves on a small frame with one fault of each kind and texts that pass
// beside them, so that a tour that finds nothing has looked.
TEST(ScreenLookTest, FindsEachKindOfFault)
{
    QWidget frame;
    frame.setFixedSize(400, 200);
    frame.setStyleSheet("QWidget { background: #ffffff; color: #202124; font-size: 16px; }");
    auto label = [&](const char *name, const char *text, QRect where, const char *style = "") {
        auto *l = new QLabel(text, &frame);
        l->setObjectName(name);
        l->setGeometry(where);
        l->setStyleSheet(style);
        return l;
    };
    label("good", "Readable", QRect(10, 10, 150, 30));
    label("rawKey", "loc.MissedCalls", QRect(10, 50, 200, 30));
    label("narrow", "Much too long for its box", QRect(220, 10, 60, 30));
    label("pale", "Pale", QRect(10, 90, 100, 30), "color: #c8c8c8;");
    label("onOwnBackground", "Own", QRect(10, 130, 100, 30), "background: #1a1a1a; color: #505050;");
    label("under", "Under", QRect(220, 100, 100, 30));
    label("over", "Over", QRect(250, 110, 100, 30));
    auto *off = label("disabled", "Greyed", QRect(220, 150, 100, 30), "color: #c8c8c8;");
    off->setEnabled(false);
    label("tiny", "Tiny", QRect(290, 50, 80, 30), "font-size: 12px;");
    // A scrolling label's text may run wider than it, not taller.
    auto *scrolling = new ScrollLabel(&frame);
    scrolling->setObjectName("scrolling");
    scrolling->setText("A name far wider than its label");
    scrolling->setGeometry(120, 90, 80, 30);
    auto *squeezed = new ScrollLabel(&frame);
    squeezed->setObjectName("squeezed");
    squeezed->setText("Name");
    squeezed->setGeometry(330, 10, 60, 8);
    // An SVG widget with a picture passes; one with none (no file, no rule reaching it) is a
    // blank square.
    auto icon = [&](const char *name, QRect where) {
        auto *svg = new QSvgWidget(&frame);
        svg->setObjectName(name);
        svg->setGeometry(where);
        return svg;
    };
    icon("drawnIcon", QRect(120, 130, 32, 32))
        ->load(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                          "<circle fill='#202124' cx='16' cy='16' r='12'/></svg>"));
    icon("blankIcon", QRect(160, 130, 32, 32));
    frame.show();
    QCoreApplication::processEvents();

    std::map<std::string, std::string> found;
    for (const LookFinding &f : ScreenLook::check(&frame))
        found[f.widget] += f.check + " ";
    EXPECT_EQ((std::map<std::string, std::string>{{"blankIcon", "icon "},
                                                  {"narrow", "fit "},
                                                  {"onOwnBackground", "contrast "},
                                                  {"pale", "contrast "},
                                                  {"rawKey", "text "},
                                                  {"squeezed", "fit "},
                                                  {"tiny", "size "},
                                                  {"under / over", "overlap "}}),
              found);
    EXPECT_NEAR(21.0, ScreenLook::contrast(qRgb(0, 0, 0), qRgb(255, 255, 255)), 0.01);
    EXPECT_NEAR(4.54, ScreenLook::contrast(qRgb(0x76, 0x76, 0x76), qRgb(255, 255, 255)), 0.01);
}

// A selected row's texts and pictures are judged against the selection drawn behind them: a
// dark text and a grey arrow on the blue are found, white ones pass.
TEST(ScreenLookTest, FindsWhatASelectedRowDrawsTooFaintly)
{
    QWidget frame;
    frame.setFixedSize(400, 60);
    frame.setStyleSheet("QWidget { background: #ffffff; font-size: 20px; }");
    auto *row = new QWidget(&frame);
    row->setObjectName("row");
    row->setGeometry(0, 0, 400, 60);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet("QWidget#row { background: #1a73e8; } QLabel { background: transparent; }");
    auto label = [&](const char *name, const char *text, int x, const char *colour) {
        auto *l = new QLabel(text, row);
        l->setObjectName(name);
        l->setGeometry(x, 10, 100, 40);
        l->setStyleSheet(QString("color: %1;").arg(colour));
    };
    label("darkText", "Theme:", 10, "#202124");
    label("whiteText", "Light", 120, "#ffffff");
    auto arrow = [&](const char *name, int x, QColor colour) {
        QPixmap picture(24, 24);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setPen(QPen(colour, 4));
        painter.drawLine(6, 4, 18, 12);
        painter.drawLine(18, 12, 6, 20);
        painter.end();
        auto *l = new QLabel(row);
        l->setObjectName(name);
        l->setGeometry(x, 18, 24, 24);
        l->setPixmap(picture);
    };
    arrow("greyArrow", 300, QColor(0x5f, 0x63, 0x68));
    arrow("whiteArrow", 340, Qt::white);
    frame.show();
    QCoreApplication::processEvents();

    std::map<std::string, std::string> found;
    for (const LookFinding &f : ScreenLook::checkRow(&frame, row))
        found[f.widget] = f.text;
    EXPECT_EQ((std::map<std::string, std::string>{{"darkText", "Theme:"}, {"greyArrow", "(picture)"}}), found);
}

// A widget shown before it has a parent is found at the next look, and only there.
TEST(ScreenLookTest, AWidgetShownAsAWindowOfItsOwnIsFound)
{
    QWidget frame;
    frame.setFixedSize(200, 100);
    frame.show();
    ScreenTour tour(&frame, [](int) {}, "stray");
    auto *child = new QLabel("Child", &frame);
    child->show();
    tour.look("First");
    {
        QLabel stray("Stray");
        stray.setObjectName("strayLabel");
        stray.show();
    }
    tour.look("Second");
    tour.look("Third");
    std::vector<std::string> strays;
    for (const ScreenTour::Finding &f : tour.findings())
        if (f.look.check == "window")
            strays.push_back(f.screen + ": " + f.look.widget);
    EXPECT_EQ((std::vector<std::string>{"Second: strayLabel (QLabel)"}), strays);
}

const Look kLooks[] = {{"Light", "EN"}, {"Dark", "EN"}, {"Light", "RU"}, {"Dark", "RU"}};

INSTANTIATE_TEST_SUITE_P(Tour, ScreenTourTest, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look> &info) {
                             return std::string(info.param.theme) + info.param.language;
                         });

}  // namespace
