// The factory self-test's manager in this process: the navigation rules over scripted tests in
// both modes, the result file and its upload to a real tftpd-hpa by busybox's tftp, and the
// final sequence over the device tools' stand-ins and the real history and phonebook files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>

#include <cstring>

#include "FactoryTestSupport.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "tests/ResultTest.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// The index is the test's position in the manager's list, and the order is also the line order of
// the result file. resultFile and ScriptedTest both read from here, so a reordering changes the
// expected files and the scripted tests together. The result screen at position 9 has no entry
// because it has no line in the file.
const char *const kResultNames[] = {"Keyboard", "LEDs", "Display", "Speakers", "Microphones",
                                    "Ethernet", "USB", "RS422_power", "RS422_connect"};

// The file as the manager writes it: results by position (-1, 0, 1).
std::string resultFile(bool firstRun, const std::vector<int> &results, bool resetDone)
{
    // The Start line, like the reset line at the end, belongs to first-run files. A re-run file is
    // just the nine test lines.
    std::string text = firstRun ? "Start: Success\n" : "";
    for (size_t i = 0; i < 9; ++i) {
        // Positions beyond the given vector count as -1. For example {1} in re-run mode gives
        // "Keyboard: Error" followed by eight "Not passed" lines, and {} gives nine "Not passed"
        // lines.
        const int r = i < results.size() ? results[i] : -1;
        text += std::string(kResultNames[i]) + (r == 0 ? ": Success\n" : r == 1 ? ": Error\n" : ": Not passed\n");
    }
    if (firstRun)
        text += resetDone ? "ResetToDefaults: Success\n" : "ResetToDefaults: Not passed\n";
    return text;
}

// A test that writes what the manager does with it into a journal ("start 3", "press 0 65"),
// and completes by key: Ok passes, Back fails, Right leaves it undecided (both next), Left
// goes to the previous test.
class ScriptedTest : public TestUnit {
public:
    // The id serves as position, index into both name tables and number in the journal, so it must
    // stay within 0 to 8.
    ScriptedTest(MenuWindow *window, int id, bool hasDescription, bool waitForKey, std::vector<std::string> *journal)
        : TestUnit(window), m_id(id), m_journal(journal)
    {
        static const char *const names[] = {"Keyboard test", "LedTest", "Display test", "SpeakerTest", "MicrophoneTest",
                                            "NetworkTest", "USB test", "EXTTestPower", "ConsoleTest"};
        setName(names[id]);
        setResultName(kResultNames[id]);
        setHasDescription(hasDescription);
        setWaitForKey(waitForKey);
        // A label that differs from the reset question's "Да" on the same softkey, so a test can
        // tell that the question has put its own text there.
        setSoftkeyText(3, "→");
    }
    void start() override { note("start"); }
    void stop() override { note("stop"); }
    void showDescription(Label *) override { note("describe"); }
    void getKeyPress(int key) override
    {
        // The key is noted before it is acted on, since the emit below runs the manager's reaction
        // at once and that writes further entries ("stop 0", "describe 0") before this method
        // returns.
        note("press", key);
        switch (key) {
        // The result has to be set before the signal, because the manager picks the next test
        // while the emit is still running. Right and Left set nothing, so the result stays what it
        // was before.
        case Qt::Key_Return: setResult(Success); emit testComplete(true); break;
        case Qt::Key_Escape: setResult(Error); emit testComplete(true); break;
        case Qt::Key_Right: emit testComplete(true); break;
        case Qt::Key_Left: emit testComplete(false); break;
        default: break;
        }
    }
    void getKeyRelease(int key) override { note("release", key); }

private:
    // A negative key means the entry has no key part: note("start") on test 3 gives "start 3",
    // while note("press", 65) on test 0 gives "press 0 65". started() relies on this layout.
    void note(const char *what, int key = -1)
    {
        m_journal->push_back(std::string(what) + " " + std::to_string(m_id) + (key >= 0 ? " " + std::to_string(key) : ""));
    }
    int m_id;
    // One journal is shared by all scripted tests of a case, so entries of different tests stand
    // in the order the manager made the calls. It belongs to the fixture, not to the test.
    std::vector<std::string> *m_journal;
};

// There are two ways in. startManager with scripted() gives a manager whose tests obey single
// keys, for the navigation rules; enterTestMode goes through the main window and its real tests,
// for files, uploads and logs.
class UiFactoryManagerTest : public FactoryTestFixture {
protected:
    // The device's nine positions with their description settings, then the real result screen.
    QList<TestUnit *> scripted()
    {
        // Position 0 is the one with both a description and a wait for a key, so a manager started
        // on this list stops there in Describing mode. The tests about descriptions and about
        // going back from the first test depend on that.
        const bool description[] = {true, true, false, true, true, false, false, true, true};
        const bool wait[] = {true, false, true, false, false, true, true, false, false};
        QList<TestUnit *> tests;
        for (int i = 0; i < 9; ++i)
            tests << new ScriptedTest(m_window.get(), i, description[i], wait[i], &m_journal);
        // The result screen is built before it is appended, so the list it is given holds just the
        // nine tests at that moment. It then becomes position 9, the number that answer() and the
        // tests use for it.
        tests << new ResultTest(m_window.get(), tests);
        return tests;
    }
    void press(int code)
    {
        // The event goes straight to the manager, without window or focus, and is handled before
        // the call returns. Tests can therefore check the mode and the journal right after a
        // press.
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        m_manager->keyPressEvent(&event);
    }
    void release(int code)
    {
        QKeyEvent event(QEvent::KeyRelease, code, Qt::NoModifier);
        m_manager->keyReleaseEvent(&event);
    }
    // The ids of the tests started so far, in order.
    std::vector<int> started() const
    {
        // Only entries that begin with "start " count, and the id is what follows those six
        // characters: "start 7" gives 7. A test started twice appears twice.
        std::vector<int> ids;
        for (const std::string &entry : m_journal)
            if (entry.rfind("start ", 0) == 0)
                ids.push_back(std::stoi(entry.substr(6)));
        return ids;
    }
    // Answers each running test by its id's key until the reset question or the end.
    void answer(const std::function<int(int id)> &keyFor)
    {
        // One press per test is enough, because the key that ends a description also reaches the
        // test as its first key. The limit of 40 presses turns a manager that circles forever into
        // a failed expectation instead of a hang. The top state is checked first, so the manager
        // is not asked for its mode once the test state has been left.
        for (int guard = 0; guard < 40 && top() == "TestState" && m_manager->mode() != TestManager::ResetQuestion &&
                            m_manager->current() != 9;
             ++guard)
            press(keyFor(m_manager->current()));
    }
    void networkReport(int link)
    {
        // The message is 40 bytes: the interface name in the first 32, padded with zeros, then two
        // 32-bit numbers, ready at offset 32 and link at offset 36.
        std::vector<uint8_t> payload(40, 0);
        memcpy(payload.data(), "lan", 3);
        const int32_t ready = 1;
        memcpy(payload.data() + 32, &ready, 4);
        memcpy(payload.data() + 36, &link, 4);
        sendToWindow(m_window.get(), MQType::notifyConnectionStatus, payload);
    }
    // The real test mode as the main window enters it.
    TestManager *enterTestMode()
    {
        // The mode and the first upload are settled during this start, so marker, database changes
        // and the tftp server must be prepared before the call. Callers check the returned pointer
        // for null.
        m_window->startFactoryTest();
        return m_window->testManager();
    }

    std::vector<std::string> m_journal;
    // press, release and answer use this without a check, so a test must assign it from
    // startManager first. Tests that go through enterTestMode leave it null and work with the
    // returned pointer or the window.
    TestManager *m_manager = nullptr;
};

TEST_F(UiFactoryManagerTest, FirstRunPassedAtOnceShowsEachTestOnceAndEndsOnTheResetQuestion)
{
    makeWindow();
    // Without the marker the manager runs in first-run mode. Tests that leave this call out get
    // re-run mode.
    setMarker(false);
    m_manager = startManager(scripted());
    auto *results = dynamic_cast<ResultTest *>(m_manager->test(9));
    answer([](int) { return Qt::Key_Return; });

    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), started());
    ASSERT_EQ(TestManager::ResetQuestion, m_manager->mode());
    // 0 is the success value, as in the result file.
    EXPECT_EQ(0, results->result()) << "the result screen completed by itself";
    EXPECT_FALSE(results->table()->isVisible()) << "and was never shown";
    EXPECT_EQ("Сбросить настройки?", m_manager->description()->mainLabel()->text().toStdString());
    EXPECT_TRUE(m_manager->description()->isVisible());
    EXPECT_EQ("Да", m_manager->getSoftkeys()->softkey(3)->text().toStdString());
    EXPECT_EQ("buttonF4", m_manager->getSoftkeys()->softkey(3)->objectName().toStdString());
    EXPECT_EQ("", m_manager->getSoftkeys()->softkey(0)->text().toStdString());
}

TEST_F(UiFactoryManagerTest, FirstRunReturnsToWhatHasNotPassed)
{
    // In the first case test 2 fails, the run still goes on to 8 and then comes back to 2. In the
    // second, test 7 is left undecided, so 8 is not started; 7 runs again, passes, and then 8
    // follows.
    const struct {
        const char *what;
        int failing;     // the test answered otherwise on its first go
        int firstKey;    // its answer then
        std::vector<int> order;
    } cases[] = {
        {"the display test failed: back to it after the link test", 2, Qt::Key_Escape, {0, 1, 2, 3, 4, 5, 6, 7, 8, 2}},
        {"the power test not passed: the link test skipped, back to the power test", 7, Qt::Key_Right,
         {0, 1, 2, 3, 4, 5, 6, 7, 7, 8}},
    };
    makeWindow();
    setMarker(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_journal.clear();
        m_manager = startManager(scripted());
        // The other answer is given once. If the test failed on each visit, a first run would keep
        // returning to it until the press limit in answer().
        bool answered = false;
        answer([&](int id) {
            if (id == c.failing && !answered) {
                answered = true;
                return c.firstKey;
            }
            // The cast makes both returns of the lambda an int, which its deduced return type
            // requires, since firstKey is an int and the Qt constant is an enum value.
            return int(Qt::Key_Return);
        });
        EXPECT_EQ(c.order, started());
        EXPECT_EQ(TestManager::ResetQuestion, m_manager->mode());
        // The state is left and its pending deletions are carried out before the next case starts
        // a new manager on the same window.
        ScreenStack::instance().exitScreen(nullptr);
        flushDeletes();
    }
}

TEST_F(UiFactoryManagerTest, PreviousTestByMode)
{
    makeWindow();
    // Re-run: from the first test, "previous" is the first test again.
    m_manager = startManager(scripted());
    press(Qt::Key_Left);
    // 16777234 is Qt::Key_Left in decimal. The test is started by the key, receives it, is stopped
    // and is described again. There is no second start because it waits for a key once more.
    EXPECT_EQ((std::vector<std::string>{"describe 0", "start 0", "press 0 16777234", "stop 0", "describe 0"}), m_journal);
    EXPECT_EQ(TestManager::Describing, m_manager->mode());
    EXPECT_EQ(0, m_manager->current());
    ScreenStack::instance().exitScreen(nullptr);
    flushDeletes();

    // First run: back to the nearest earlier test not passed, or stay.
    setMarker(false);
    m_journal.clear();
    m_manager = startManager(scripted());
    // This single press both ends the description of test 0 and passes it.
    press(Qt::Key_Return);  // 0 passed
    press(Qt::Key_Escape);  // 1 failed
    press(Qt::Key_Return);  // 2 passed
    ASSERT_EQ(3, m_manager->current());
    // Test 2 has passed, so going back from 3 skips it and lands on the failed test 1.
    press(Qt::Key_Left);
    EXPECT_EQ(1, m_manager->current());
    press(Qt::Key_Return);  // 1 passed now: on to 3
    ASSERT_EQ(3, m_manager->current());
    press(Qt::Key_Left);
    EXPECT_EQ(3, m_manager->current()) << "no earlier test left: it stays";
    // The second 3 is the return after test 1 passed. The third is the restart caused by Left when
    // no earlier test was open: staying means running the same test again.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 1, 3, 3}), started());
}

TEST_F(UiFactoryManagerTest, TheKeyEndingADescriptionIsTheTestsFirstKey)
{
    makeWindow();
    m_manager = startManager(scripted());
    ASSERT_EQ(TestManager::Describing, m_manager->mode());
    release(Qt::Key_A);
    EXPECT_EQ((std::vector<std::string>{"describe 0"}), m_journal) << "a release while waiting is dropped";
    press(Qt::Key_A);
    release(Qt::Key_A);
    // 65 is Qt::Key_A. The same release that was dropped during the description now reaches the
    // test, because the press has started it.
    EXPECT_EQ((std::vector<std::string>{"describe 0", "start 0", "press 0 65", "release 0 65"}), m_journal);
    EXPECT_EQ(TestManager::Running, m_manager->mode());
    EXPECT_FALSE(m_manager->description()->isVisible()) << "a test that waited hides the description";
}

TEST_F(UiFactoryManagerTest, ReRunRunsEachTestOnceAndLeavesAfterTheResultScreen)
{
    makeWindow();
    m_manager = startManager(scripted());
    // The display test fails here, yet the expected order has no second 2: unlike a first run, a
    // re-run does not come back to what failed.
    answer([](int id) { return id == 2 ? int(Qt::Key_Escape) : int(Qt::Key_Return); });
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), started());
    auto *results = dynamic_cast<ResultTest *>(m_manager->test(9));
    ASSERT_EQ(9, m_manager->current());
    EXPECT_TRUE(results->table()->isVisible());
    press(Qt::Key_5);
    EXPECT_EQ("RootState", top()) << "no reset question in re-run mode";
    // The restore runs on leaving, the shell was never opened.
    ASSERT_TRUE(waitUntil([] { return standInCalls("usermod").size() == 2; }));
    // One call comes from the start and one from leaving. A "/bin/sh" entry between them would
    // mean that the shell had been opened.
    EXPECT_EQ((std::vector<std::string>{"[\"-s\", \"/usr/false\", \"root\"]", "[\"-s\", \"/usr/false\", \"root\"]"}),
              standInCalls("usermod"));
}

TEST_F(UiFactoryManagerTest, FirstRunUploadsTheFreshFileAndOpensTheShell)
{
    makeWindow();
    setMarker(false);
    // The server has to be listening before test mode is entered, since the start uploads its
    // first file straight away.
    startTftp();
    TestManager *manager = enterTestMode();
    ASSERT_NE(nullptr, manager);
    EXPECT_TRUE(waitUpload("127.0.0.1.test", resultFile(true, {}, false))) << uploaded("127.0.0.1.test") << m_log.all();
    EXPECT_EQ(resultFile(true, {}, false), readFile(rootPath("/tmp/status/127.0.0.1.test")));
    ASSERT_TRUE(waitUntil([] { return standInCalls("usermod").size() == 2; }));
    // A first run makes two usermod calls at its start and the second opens the shell. A re-run
    // makes one.
    EXPECT_EQ("[\"-s\", \"/bin/sh\", \"root\"]", standInCalls("usermod")[1]);
    // The launch line only: the end's line ("Command ... done") names the command too and
    // may or may not be there yet.
    EXPECT_EQ(1u, phone_test::countOf(m_log.all(), "Run command: " + rootPath("/usr/sbin/usermod") + " -s /bin/sh root"))
        << "logged as launched\n" << m_log.all();
    EXPECT_EQ("Тестовый режим", dynamic_cast<Label *>(manager->getTopWidget())->mainLabel()->text().toStdString());
}

TEST_F(UiFactoryManagerTest, ReRunUploadsAfterEveryTestWithoutTheStartAndResetLines)
{
    makeWindow();
    startTftp();
    ASSERT_NE(nullptr, enterTestMode());
    EXPECT_TRUE(waitUpload("127.0.0.1.test", resultFile(false, {}, false))) << m_log.all();
    // F4 released first ends the keyboard test with an error.
    key(QEvent::KeyPress, Qt::Key_F4);
    // The release completes the keyboard test, and that completion rewrites the file and triggers
    // the second upload. The first upload was awaited above, so the two files cannot be confused.
    key(QEvent::KeyRelease, Qt::Key_F4);
    EXPECT_TRUE(waitUpload("127.0.0.1.test", resultFile(false, {1}, false))) << uploaded("127.0.0.1.test");
    EXPECT_EQ(1, m_window->testManager()->current());
    // The start decides before its first upload and logs each command as it launches it.
    EXPECT_EQ(0u, phone_test::countOf(m_log.all(), "usermod -s /bin/sh root")) << "no shell in re-run mode";
    // The single call is the one from the start. The count is taken after two uploads, when a
    // shell command would long have been launched.
    EXPECT_EQ(1u, standInCalls("usermod").size());
}

TEST_F(UiFactoryManagerTest, UploadIsRefusedWithoutLinkOrUsableServer)
{
    makeWindow();
    startTftp();
    TestManager *manager = enterTestMode();
    // The start's own upload is waited for, so that its log lines do not land in the first case
    // below.
    ASSERT_TRUE(waitUpload("127.0.0.1.test", resultFile(false, {}, false)));
    const struct {
        const char *what;
        std::string sql;
        const char *line;  // null: uploaded
    } cases[] = {
        {"no link on either port", "UPDATE PHY SET link = 0;", "No link!"},
        {"only the PC port linked", "UPDATE PHY SET link = 1 WHERE iface = 'pc';", nullptr},
        {"no option 66", "DELETE FROM DHCPOptions;", "No TFTP server!"},
        {"an option", "INSERT INTO DHCPOptions (optId, Value) VALUES (66, '-x');",
         "No TFTP server! Option 66 refused: starts with '-'"},
        {"a blank", "UPDATE DHCPOptions SET Value = 'a b' WHERE optId = 66;",
         "No TFTP server! Option 66 refused: holds a blank or a control character"},
        {"empty", "UPDATE DHCPOptions SET Value = '' WHERE optId = 66;", "No TFTP server! Option 66 refused: empty"},
    };
    // The cases build on each other and must keep this order. The PC port linked in the second
    // stays linked, so the later ones get past the link check and reach option 66, whose row is
    // deleted, inserted again and then updated twice.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sqlOn(kMonitoringDb, c.sql);
        // This discards what was logged before the call. The second take then holds the lines of
        // this one sendResults, which are read without waiting because the refusal or the launch
        // is logged during the call.
        m_log.take();
        manager->sendResults(manager->resultFileName());
        const std::string log = m_log.take();
        if (c.line) {
            EXPECT_NE(std::string::npos, log.find(c.line)) << log;
            EXPECT_EQ(std::string::npos, log.find("Results upload:")) << log;
        } else {
            EXPECT_NE(std::string::npos, log.find("Results upload:")) << log;
        }
    }
}

TEST_F(UiFactoryManagerTest, AnAddressThatIsNoAddressNamesTheFileNull)
{
    makeWindow();
    startTftp();
    // Used as it stands, this value would make the path /tmp/status/../x.test, which is
    // /tmp/x.test. That is why the end of the test checks that no such file exists.
    sqlOn(kMonitoringDb, "UPDATE LAN SET IPAddress = '../x';");
    ASSERT_NE(nullptr, enterTestMode());
    EXPECT_TRUE(waitUpload("null.test", resultFile(false, {}, false))) << m_log.all();
    EXPECT_TRUE(fileExists(rootPath("/tmp/status/null.test")));
    EXPECT_FALSE(fileExists(rootPath("/tmp/x.test")));
}

TEST_F(UiFactoryManagerTest, AServerThatNeverAnswersEndsInTheErrorLine)
{
    makeWindow();
    // Port 69 of the test's address is taken and never answers.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(69);
    inet_pton(AF_INET, processLoopbackAddress().c_str(), &address.sin_addr);
    ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address)) << strerror(errno);
    setOption66(processLoopbackAddress());
    // The short limit must be in place before the start launches its upload, and its value appears
    // in the expected log line. The limit for other commands keeps its normal value.
    TestManager::setTimeLimitsForTest(1000, TestManager::kCommandTimeLimitMs);
    ASSERT_NE(nullptr, enterTestMode());
    EXPECT_TRUE(waitLog("Results upload: no answer after 1000 ms, stopped", 5000)) << m_log.all();
    // An upload stopped at its time limit is reported with -1.
    EXPECT_TRUE(waitLog("Results upload failed: -1", 3000)) << m_log.all();
    // The limits are static and would carry over into later tests in the same process, so the
    // upload limit goes back to 30 seconds.
    TestManager::setTimeLimitsForTest(30000, TestManager::kCommandTimeLimitMs);
    close(silent);
}

TEST_F(UiFactoryManagerTest, ANetworkReportUploadsWhatWasWrittenWithoutLink)
{
    makeWindow();
    startTftp();
    // With both ports down the start writes the result file but cannot send it, which leaves
    // something for the later report to upload.
    sqlOn(kMonitoringDb, "UPDATE PHY SET link = 0;");
    ASSERT_NE(nullptr, enterTestMode());
    EXPECT_TRUE(waitLog("No link!")) << m_log.all();
    sqlOn(kMonitoringDb, "UPDATE PHY SET link = 1 WHERE iface = 'lan';");
    // The report itself says link 0 while the database now says the LAN port is up. The upload is
    // still expected, so the report acts as a trigger and the link state comes from the database.
    networkReport(0);
    EXPECT_TRUE(waitUpload("127.0.0.1.test", resultFile(false, {}, false))) << m_log.all();
}

TEST_F(UiFactoryManagerTest, AMissingStatusFolderIsLoggedAndTheTestGoesOn)
{
    makeWindow();
    // The folder goes before the start, so the very first write of the result file fails. The
    // logged path is the device's path, without the test root in front.
    ASSERT_TRUE(runCommand({"rm", "-rf", rootPath("/tmp/status")}));
    TestManager *manager = enterTestMode();
    ASSERT_NE(nullptr, manager);
    EXPECT_TRUE(waitLog("Can't write the result file /tmp/status/127.0.0.1.test: No such file or directory"))
        << m_log.all();
    EXPECT_EQ(TestManager::Describing, manager->mode());
    EXPECT_EQ("TestState", top());
}

TEST_F(UiFactoryManagerTest, FinalSequenceResetsTheDeviceInOrderWithoutStoppingTheDisplay)
{
    makeWindow();
    setMarker(false);
    startTftp();
    // Both databases get rows first; otherwise the zero counts at the end would hold even if
    // nothing had been emptied.
    sqlOn("/mnt/nand/phone_data/call_history/history.db", "INSERT INTO HistoryCalls (number) VALUES ('100'), ('101');");
    sqlOn("/mnt/nand/phone_data/phonebook/phonebook.db",
          "INSERT INTO Groups (name) VALUES ('Work'); INSERT INTO Contacts (name, number) VALUES ('Ann', '200');");
    // What the TR-069 client remembers of its ACS goes before the reset.
    mkdir(phone_test::rootPath("/etc/tessaly").c_str(), 0755);
    phone_test::writeFile(phone_test::rootPath("/etc/tessaly/.tr069_status"), "first_config=1\nm_reboot=0\nurl=http://acs\n");
    m_manager = startManager(scripted());
    answer([](int) { return Qt::Key_Return; });
    ASSERT_EQ(TestManager::ResetQuestion, m_manager->mode());
    // The shell's call must be on record before the sequence starts. Otherwise it could arrive
    // late and be the last usermod call, which is checked at the end.
    ASSERT_TRUE(waitUntil([] { return standInCalls("usermod").size() == 2; })) << "the shell opened at the start";

    int ticks = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] { ++ticks; });
    // The timer stands in for the display. It can tick only while the event loop runs, so a
    // sequence that blocked the loop from start to finish would leave the count at 0.
    repaint.start(10);
    // The log is emptied so that lines from the start, which also runs usermod, cannot be taken
    // for steps of the sequence.
    m_log.take();
    press(Qt::Key_F4);
    // The second press arrives while the first confirmation is being carried out and must not
    // start another sequence.
    press(Qt::Key_F4);
    EXPECT_EQ("TestState", top()) << "the sequence runs from the event loop";
    ASSERT_TRUE(waitUntil([&] { return top() != "TestState"; }, 20000)) << m_log.all();
    EXPECT_GT(ticks, 0);
    EXPECT_EQ("RootState", top());

    const std::string log = m_log.all();
    // The first and last match being the same place means there is no second reset. Both would
    // also be equal with no match at all, but the step list below requires the line to be there.
    EXPECT_EQ(log.find("Run command: control"), log.rfind("Run command: control")) << "one confirmation, one reset";
    size_t at = 0;
    for (const char *step : {"/usr/sbin/usermod -s /usr/false root", "Marker /mnt/nand/sys_info/status/skip_test created",
                             "Run command: sync", "/etc/tessaly/.tr069_status removed", "Run command: save_tessaly.sh",
                             "Run command: control phone reset config",
                             "Call history and local phonebook emptied", "/bin/bt_test.sh enable", "Results upload: "}) {
        // Each search begins where the previous step was found, so a step logged too early gives
        // npos and fails. For example, a sync logged before the marker line would not be found.
        const size_t found = log.find(step, at);
        ASSERT_NE(std::string::npos, found) << step << " in order in\n" << log;
        at = found;
    }
    EXPECT_TRUE(markerExists());
    EXPECT_FALSE(phone_test::fileExists(phone_test::rootPath("/etc/tessaly/.tr069_status")));
    EXPECT_EQ("[\"-s\", \"/usr/false\", \"root\"]", standInCalls("usermod").back());
    EXPECT_EQ("[\"phone\", \"reset\", \"config\"]", standInCalls("control").back());
    EXPECT_EQ((std::vector<std::string>{"[\"enable\"]"}), standInCalls("bt_test.sh"));
    // The uploaded file already shows the reset as done, with nine successes between the Start and
    // ResetToDefaults lines, so it was written after the reset step.
    EXPECT_TRUE(waitUpload("127.0.0.1.test", resultFile(true, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true)))
        << uploaded("127.0.0.1.test");
    EXPECT_EQ("0", sqliteValue("/mnt/nand/phone_data/call_history/history.db", "SELECT count(*) FROM HistoryCalls;"));
    // Counts cannot be negative, so a sum of 0 proves that both tables are empty.
    EXPECT_EQ("0", sqliteValue("/mnt/nand/phone_data/phonebook/phonebook.db",
                               "SELECT (SELECT count(*) FROM Contacts) + (SELECT count(*) FROM Groups);"));
}

}  // namespace
