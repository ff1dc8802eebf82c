// The message catalogue both ways through the real broker, with the socket handler and the
// event handler chain in this process: every command of the other programs to its UI event
// (or its log line), and every MessageSender request byte for byte at the module it is for.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "UiChain.h"
#include "calls/CallsCacheList.h"
#include "configmanager/ConfigData.h"
#include "configmanager/IObserver.h"
#include "console/ExtConsoleManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MessageSender.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::Bytes;
using ui_test::nextPackage;
using ui_test::payloadOf;
using ui_test::pkg;
using ui_test::UiChain;

namespace {

// Stands in the type column for a command that makes no UI package. Package types are bytes, so -1
// can't be mistaken for one of them.
const int kIgnored = -1;

// Needed for its observer token alone: the test compares w.observerToken() with the token read
// back from the attach and detach payloads. No configuration change is delivered to it here, so
// the callback is empty.
class Watcher : public IObserver {
public:
    void configNotify(const ObserverKeyList &) override {}
};

// The chain is started once for the suite and shared by its tests, while the log capture and the
// queue object are made anew for each test. Inbound tests send as a bus client and read
// mqMenuManager; outbound tests call MessageSender, or put a package into mqEventManager, and read
// the frame at the receiving client.
class UiCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UiChain::start()); }
    void SetUp() override
    {
        // The chain outlives a single test. A package left over from the test before would be
        // taken by the first nextPackage() and compared with the wrong row.
        m_queue.clear();
    }

    // Adds a ringing incoming call on account 1 whose number is its id as text, so id 1001 gives
    // number '1001'. The id must not be in the table yet if it is the key. ASSERT_EQ leaves this
    // helper alone, not the test that called it.
    static void insertCall(int id)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(rootPath("/var/lib/databases/monitoring.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE, nullptr));
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        const std::string sql = "INSERT INTO Calls (id, account, number, direction, status, hiddenCallType) VALUES (" +
                                std::to_string(id) + ", 1, '" + std::to_string(id) + "', 'incoming', 'ringing', 0);";
        // EXPECT and not ASSERT, so that a failed insert still reaches sqlite3_close().
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    // Waits until the log since the test began holds text count times.
    bool logged(const std::string &text, size_t count = 1)
    {
        // Polls for up to 3 seconds, since the chain may write its line after send() has returned.
        // The whole log is counted again at each try, and more than count occurrences also pass.
        return waitFor([&] { return countOf(m_log.all(), text) >= count; }, 3000);
    }

    LogCapture m_log{"ui-catalogue.log"};
    MessageQueue m_queue;
};

// Takes the frame by value, so the row in the table keeps its last byte for the size arithmetic
// that follows. The frame must not be empty; {88, 0} becomes {88}, a command with no payload.
std::vector<uint8_t> cut(std::vector<uint8_t> frame)
{
    frame.pop_back();
    return frame;
}

// Runs the table twice: first with whole frames, which must give the package or the log line of
// their row, then with the frames that have a layout cut by one byte, which must give a drop line
// and no package.
TEST_F(UiCatalogueTest, InboundCommandsBecomeEvents)
{
    const Bytes callId = Bytes().i32(7);
    // The first byte of frame is the command and the rest is the payload. The UI package must
    // carry that payload unchanged, without the command byte.
    const struct Row {
        uint8_t module;
        std::vector<uint8_t> frame;
        int type;             // the UI event, or kIgnored
        bool hasLayout;       // a frame one byte short is dropped
    } rows[] = {
        // The SIP program's 18 commands and the five it sends for nothing.
        {MODULE_VOIP, Bytes(87).i32(7).text("Alice", 128).text("100", 128).text("host", 128), MQType::callChangeCredential, true},
        {MODULE_VOIP, {88, 0}, MQType::notifyRegStatus, true},
        {MODULE_VOIP, Bytes(90).i32(7), MQType::callTalking, true},
        {MODULE_VOIP, Bytes(92).i32(7).i32(55), MQType::callEnd, true},
        {MODULE_VOIP, Bytes(93).i32(7).i32(-3), MQType::CallInternalError, true},
        {MODULE_VOIP, Bytes(95).i32(7).u8(1).u8(1).i32(3).u8(1), MQType::callReceiveInvite, true},
        {MODULE_VOIP, Bytes(96).i32(7).zero(7), MQType::callSendInvite, true},
        {MODULE_VOIP, Bytes(97).i32(7), MQType::callTrying, true},
        {MODULE_VOIP, Bytes(102).i32(7).i32(202), MQType::callNotifyResponse, true},
        {MODULE_VOIP, Bytes(117).u8(0).i32(1).i32(2).i32(3).i32(0).i32(0), MQType::notifyVoiceMail, true},
        {MODULE_VOIP, Bytes(119).i16(4), MQType::NotifyBLF, true},
        {MODULE_VOIP, Bytes(120).u8(0).i16(2).i32(1).u8(1).u8(5).i32(2).u8(2).u8(4), MQType::NotifyBLFs, true},
        {MODULE_VOIP, Bytes(121).i32(7).u8(3).u8(0), MQType::notifyCallStatus, true},
        {MODULE_VOIP, {152, 2, 0}, MQType::notifyCallStatus, true},
        {MODULE_VOIP, Bytes(139).i32(7).u8(0).u8(1), MQType::callAutoAnswer, true},
        {MODULE_VOIP, Bytes(140).i32(7), MQType::hold, true},
        {MODULE_VOIP, {151, 1, 0}, MQType::CallForwarded, true},
        {MODULE_VOIP, Bytes(161).i32(3).u8(1), MQType::NotifyDialog, true},
        {MODULE_VOIP, {63, 0}, kIgnored, false},
        {MODULE_VOIP, {106, 1}, kIgnored, false},
        {MODULE_VOIP, {109, 1}, kIgnored, false},
        {MODULE_VOIP, {113, 1}, kIgnored, false},
        {MODULE_VOIP, {114, 1}, kIgnored, false},
        // The LDAP lookup program.
        {MODULE_FERROW, {87, 0}, MQType::ldapChangedCredentials, true},
        {MODULE_FERROW, Bytes(136).str("Alice").str("100"), MQType::rbuContactInfo, true},
        // The network daemon (75 is sim-netd's own answer in the peers test).
        {MODULE_NETWORK, {54}, MQType::notifyWiFiScanResult, false},
        {MODULE_NETWORK, Bytes(75).text("lo", 32).i32(1).i32(0), MQType::notifyConnectionStatus, true},
        {MODULE_NETWORK, Bytes(76).i32(2), MQType::notifyVPNUpdateConnect, true},
        {MODULE_NETWORK, {141}, MQType::notifyChangeDHCPOption2, false},
        {MODULE_NETWORK, Bytes(154).i32(1), MQType::notifyBluetoothUpdateProperties, true},
        {MODULE_NETWORK, Bytes(155).i32(0), MQType::notifyBluetoothUpdateConnect, true},
        {MODULE_NETWORK, {99}, kIgnored, false},
        // The auto-provisioning program and the media engine.
        {MODULE_PELLAM, {138, 2}, MQType::remoteBookUpdateResponse, true},
        {MODULE_PELLAM, {137}, kIgnored, false},
        {MODULE_MEDIA, Bytes(145).i32(2).i32(9), MQType::volumeInfo, true},
        {MODULE_MEDIA, Bytes(129).i32(7).u8(1).zero(7), kIgnored, false},
    };
    // Raised before use and for every row, so the first id is 1001 and the ids of the SIP rows may
    // have gaps. What matters is that no id comes twice: finding it in the cache then proves a
    // reload after this row's insert.
    int callRow = 1000;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "module " << int(r.module) << " command " << int(r.frame[0]));
        const int id = ++callRow;
        // The call has to be in the table before the frame is sent, because the cache is expected
        // to be read again while the frame is handled.
        if (r.module == MODULE_VOIP)
            insertCall(id);
        ASSERT_TRUE(UiChain::client(r.module).send(MODULE_PHONE, r.frame));
        // An ignored command leaves nothing in the queue to wait for, so its log line is the sign
        // that it was handled.
        if (r.type == kIgnored) {
            char line[64];
            snprintf(line, sizeof(line), "Event(%d) %s ignored", r.frame[0], getStringIpcCmd(r.frame[0]));
            EXPECT_TRUE(logged(line));
        } else {
            // The check for a package must be fatal, as the lines after it dereference got.
            auto got = nextPackage(m_queue, mqMenuManager);
            ASSERT_TRUE(got);
            EXPECT_EQ(r.type, pkg(*got)->type);
            EXPECT_EQ(MQModule::menuManager, pkg(*got)->destination);
            // Skips the command byte: the frame {88, 0} must arrive as the payload {0}.
            EXPECT_EQ(std::vector<uint8_t>(r.frame.begin() + 1, r.frame.end()), payloadOf(*got));
        }
        // Runs for ignored commands too: the SIP program's frames reload the cache whether or not
        // they become an event. It is looked at only after the package or the log line has
        // arrived, so the reload can't come later than that.
        if (r.module == MODULE_VOIP) {
            EXPECT_EQ(id, CallsCacheList::getInstance().getCall(id).getCallId()) << "cache reloaded first";
        }
    }
    // The drops so far are the base for the total below, to which each cut frame adds one.
    const int shortDrops = countOf(m_log.all(), "needed, dropped");
    int expectedDrops = shortDrops;
    for (const Row &r : rows) {
        // Without a layout there is no needed length to fall short of, and a frame such as {54}
        // has no payload byte to cut.
        if (!r.hasLayout)
            continue;
        ASSERT_TRUE(UiChain::client(r.module).send(MODULE_PHONE, cut(r.frame)));
        char line[96];
        snprintf(line, sizeof(line), "Event(%d) %s from ", r.frame[0], getStringIpcCmd(r.frame[0]));
        // Both numbers include the command byte. Command 90 with a 32-bit id is 5 bytes whole, so
        // its cut frame is reported as "4 bytes, 5 needed".
        EXPECT_TRUE(logged(std::string(line) + getStringMQModule(brokerModuleToMQModule(r.module)) + ": " +
                           std::to_string(r.frame.size() - 1) + " bytes, " + std::to_string(r.frame.size()) +
                           " needed, dropped"));
        expectedDrops++;
    }
    EXPECT_TRUE(logged("needed, dropped", expectedDrops));
    // The drop lines were awaited first, so the queue is empty because the frames were refused and
    // not because they are still on their way.
    EXPECT_EQ(0u, m_queue.tryReceive(mqMenuManager)) << "nothing made of a short frame";
}

// Covers layouts whose length depends on the content, a count of records or the end of a string,
// and senders the UI has no handler for. Of the seven frames in the table just the failed search
// may reach the menu queue.
TEST_F(UiCatalogueTest, FramesOfVariableLayoutAndOtherSenders)
{
    // A BLF batch takes 4 bytes (command, flag, 16-bit count) and 6 for each record. Three records
    // need 4 + 3 * 6 = 22, and the row with 2 * 6 + 5 bytes of records has 21. The batch of 513
    // holds all the bytes its count asks for, so it is refused for the count itself. In the
    // contact frame "Alice" takes 6 bytes with its NUL; the second string is the lone '1', which
    // makes 8 bytes where its NUL would be the ninth.
    const struct {
        uint8_t module;
        std::vector<uint8_t> frame;
        const char *line;
    } rows[] = {
        {MODULE_VOIP, Bytes(120).u8(0).i16(513).zero(6 * 513), "Event(120) eNotifyBLFs from voip"},
        {MODULE_VOIP, Bytes(120).u8(0).i16(-1), "Event(120) eNotifyBLFs from voip"},
        {MODULE_VOIP, Bytes(120).u8(0).i16(3).zero(6 * 2 + 5), "Event(120) eNotifyBLFs from voip: 21 bytes, 22 needed"},
        {MODULE_FERROW, Bytes(136).str("Alice").u8('1'), "Event(136) eContactInfo from Ferrow: 8 bytes, 9 needed"},
        {MODULE_FERROW, {11, 0}, "LDAP search failed"},
        {MODULE_VERANO, {145, 1}, "Unknown src: 13"},
        {MODULE_CONTROL, {121, 1}, "Unknown src: 12"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(UiChain::client(r.module).send(MODULE_PHONE, r.frame));
        EXPECT_TRUE(logged(r.line));
    }
    EXPECT_NE(std::string::npos, m_log.all().find("[WARNING] eventhandler/FerrowHandler")) << "a failed search warns";
    // The first package in the queue has to be the failed search. Had a refused batch ahead of it
    // been passed on, that package would come out here instead.
    auto failed = nextPackage(m_queue, mqMenuManager);
    ASSERT_TRUE(failed) << "a failed search reaches the directory screen";
    EXPECT_EQ(MQType::ldapChangedCredentials, pkg(*failed)->type);
    // Here the command byte stays in the payload, unlike the events of the first test. It lets the
    // receiver tell this package from the one command 87 makes with the same type, whose payload
    // starts after the command.
    EXPECT_EQ((std::vector<uint8_t>{11, 0}), payloadOf(*failed));
    // The lower bound of the count: 4 bytes with no record behind them are complete and must be
    // passed on.
    ASSERT_TRUE(UiChain::client(MODULE_VOIP).send(MODULE_PHONE, Bytes(120).u8(0).i16(0)));
    auto got = nextPackage(m_queue, mqMenuManager);
    ASSERT_TRUE(got) << "no entries is a whole frame";
    EXPECT_EQ(MQType::NotifyBLFs, pkg(*got)->type);
    EXPECT_EQ(0u, m_queue.tryReceive(mqMenuManager));
}

// Each request is sent by itself and read back at the client of the module it is for, so both the
// routing and the bytes are checked. Requests that must be refused come last, followed by a check
// that nothing was sent for them.
TEST_F(UiCatalogueTest, OutboundRequestsByteForByte)
{
    MessageSender &s = MessageSender::instance();
    UiChain::client(MODULE_VOIP);
    // The loop below reads one frame for each request. A frame already waiting at the SIP client
    // would be compared with the first row and put all later SIP rows out of step.
    UiChain::takeConsoleResets();
    ExtConsole::ExtConsoleManager &console = ExtConsole::ExtConsoleManager::instance();
    RemoteConfRequest conf{};
    conf.fromCallId = 7;
    conf.toCallId = 8;
    memset(conf.toNumber, '5', sizeof(conf.toNumber));  // no NUL: cut to 255 and ended
    strcpy(conf.toHost, "pbx.example");
    conf.toPort = 5062;
    const Bytes kpe = Bytes(80);
    // Longer than the fields they go into, to show the cut: a text field keeps its last byte for
    // the NUL, so 300 digits become 255 in a 256-byte field and 200 letters become 127 in a
    // 128-byte field.
    const std::string longNumber(300, '9');
    const std::string longSearch(200, 'a');
    // The call is kept as a function so that it runs in the loop, after the receiving client has
    // been fetched, and not while the table is built. The lambdas capture by reference and so
    // depend on conf and the long strings staying alive until the loop ends. In the LDAP row the
    // last argument 0x101 is expected on the wire as 1.
    const struct Row {
        const char *what;
        std::function<bool()> send;
        uint8_t module;
        std::vector<uint8_t> frame;
    } rows[] = {
        {"keyPressDigit", [&] { return s.keyPressDigit(7, '5'); }, MODULE_VOIP, Bytes(80).i32(0).i32(7).u8('5')},
        {"hold", [&] { return s.hold(7); }, MODULE_VOIP, Bytes(80).i32(3).i32(7)},
        {"localConfHold", [&] { return s.localConfHold(7, 8, true); }, MODULE_VOIP, Bytes(80).i32(13).i32(7).i32(8).u8(1)},
        {"transfer", [&] { return s.transfer(7, -1, "200"); }, MODULE_VOIP, Bytes(80).i32(4).i32(7).i32(-1).text("200", 256)},
        {"forward 300 digits", [&] { return s.forward(7, longNumber); }, MODULE_VOIP,
         Bytes(80).i32(5).i32(7).text(std::string(255, '9'), 256)},
        {"answerCall", [&] { return s.answerCall(7); }, MODULE_VOIP, Bytes(80).i32(6).i32(7)},
        {"makeCall", [&] { return s.makeCall(7, 1); }, MODULE_VOIP, Bytes(80).i32(7).i32(7).u8(1)},
        {"endCall", [&] { return s.endCall(7); }, MODULE_VOIP, Bytes(80).i32(8).i32(7)},
        {"pickupCall", [&] { return s.pickupCall(7, 2, "301"); }, MODULE_VOIP, Bytes(80).i32(9).i32(7).i32(2).text("301", 256)},
        {"localConfCreate", [&] { return s.localConfCreate(7, 8); }, MODULE_VOIP, Bytes(80).i32(11).i32(7).i32(8)},
        {"localConfConnect", [&] { return s.localConfConnect(7, 8); }, MODULE_VOIP, Bytes(80).i32(12).i32(7).i32(8)},
        {"consoleEvent", [&] { return s.consoleEvent(); }, MODULE_VOIP, Bytes(80).i32(18)},
        {"respUpgradeStatus allowed", [&] { return s.respUpgradeStatus(true); }, MODULE_TOLLIVER, {10}},
        {"respUpgradeStatus refused", [&] { return s.respUpgradeStatus(false); }, MODULE_TOLLIVER, {146}},
        {"ldapSearchContact 200 characters", [&] { return s.ldapSearchContact(longSearch, 0, 0x101); }, MODULE_FERROW,
         Bytes(135).i32(0).i32(1).text(std::string(127, 'a'), 128)},
        {"updateRemoteBook", [&] { return s.updateRemoteBook(); }, MODULE_PELLAM, {137}},
        {"addCallToRemoteConf", [&] { return s.addCallToRemoteConf(&conf); }, MODULE_VOIP,
         Bytes(80).i32(15).i32(7).i32(8).text(std::string(255, '5'), 256).text("pbx.example", 256).i32(5062)},
        {"controlResponse", [&] { return s.controlResponse(3, 0, 2); }, MODULE_CONTROL, {122, 0, 0, 0, 1, 0, 0, 0, 2, 3, 1, 0, 0}},
        // The console answers an image request for a module it does not know, with result 1.
        {"console loadBackground", [&] { return console.loadBackground(4, "/usr/images/a.png"), true; }, MODULE_CONTROL,
         {122, 0, 0, 0, 1, 0, 0, 0, 2, 4, 1, 1, 0}},
        {"console loadScreensaver", [&] { return console.loadScreensaver(5, "/usr/images/b.png"), true; }, MODULE_CONTROL,
         {122, 0, 0, 0, 1, 0, 0, 0, 3, 5, 1, 1, 0}},
        {"wifiScan", [&] { return s.wifiScan(); }, MODULE_NETWORK, {55, 0}},
        {"wifiConnect lab", [&] { return s.wifiConnect("lab"); }, MODULE_NETWORK, {56, 4, 'l', 'a', 'b', 0}},
        {"wifiDisconnect lab", [&] { return s.wifiDisconnect("lab"); }, MODULE_NETWORK, {57, 4, 'l', 'a', 'b', 0}},
        {"wifiConnect 254 bytes", [&] { return s.wifiConnect(std::string(254, 's')); }, MODULE_NETWORK,
         Bytes(56).u8(255).str(std::string(254, 's'))},
        {"bluetoothScan 1", [&] { return s.bluetoothScan(1); }, MODULE_NETWORK, {156, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"bluetoothConnect", [&] { return s.bluetoothConnect(5, 0); }, MODULE_NETWORK, {157, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"requestNetworkStatus", [&] { return s.requestNetworkStatus(); }, MODULE_NETWORK, {74, 0, 0, 0}},
        {"mediaHold 12", [&] { return s.mediaHold(12); }, MODULE_MEDIA, Bytes(127).text("12", 14)},
        {"mediaUnhold 12", [&] { return s.mediaUnhold(12); }, MODULE_MEDIA, Bytes(128).text("12", 14)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        BusClient &peer = UiChain::client(r.module);
        ASSERT_TRUE(r.send());
        BusFrame f;
        // Must be fatal: f holds no frame to compare if nothing arrives within 3 seconds.
        ASSERT_TRUE(recvFrame(peer.fd(), &f, 3000));
        EXPECT_EQ(MODULE_PHONE, f.src);
        EXPECT_EQ(r.frame, f.payload);
    }
    // Row 16 is addCallToRemoteConf: 1 command byte, three 32-bit numbers, two texts of 256 and a
    // 32-bit port make 1 + 12 + 512 + 4 = 529. The index counts from the top of the table, so a
    // row added above it shifts it.
    EXPECT_EQ(529u, rows[16].frame.size()) << rows[16].what;
    EXPECT_TRUE(m_log.all().find("Send to voip. kpeAddCallToRemoteConf { fromCallId=7 toCallId=8 toNumber=" +
                                 std::string(255, '5') + " toHost=pbx.example toPort=5062 }") != std::string::npos);

    // The length byte in front of the SSID counts the NUL as well: "lab" is sent with 4, and 254
    // characters with 255, the most a byte can hold. One character more no longer fits, so the
    // request is refused and not cut.
    EXPECT_FALSE(s.wifiConnect(std::string(255, 's')));
    EXPECT_FALSE(s.wifiDisconnect(std::string(300, 's')));
    EXPECT_TRUE(logged("wifiConnect(): SSID of 255 bytes is longer than 254, not sent"));
    EXPECT_TRUE(logged("wifiDisconnect(): SSID of 300 bytes is longer than 254, not sent"));
    EXPECT_FALSE(s.addCallToRemoteConf(nullptr));
    // Waits 100 ms for a frame that should not come. The SIP client has had the same time by then,
    // so the next line needs no wait of its own.
    EXPECT_TRUE(quietFor(UiChain::client(MODULE_NETWORK).fd(), 100));
    EXPECT_TRUE(quietFor(UiChain::client(MODULE_VOIP).fd(), 0));
}

// These requests stay inside the process: they are read from the configuration manager's queue and
// not from a bus client. Payloads are decoded with ConfigData, readObserverToken() and
// parseObserverKeys() in place of a comparison byte by byte.
TEST_F(UiCatalogueTest, RequestsForTheConfigurationManager)
{
    MessageSender &s = MessageSender::instance();
    ConfigEvent event(1000, 1);
    event.add("config.System.Time.Common", "Mode", "Manual");
    event.finish();
    ASSERT_TRUE(s.cmSet(event));
    auto got = nextPackage(m_queue, mqConfigManager);
    ASSERT_TRUE(got);
    EXPECT_EQ(MQType::cmSet, pkg(*got)->type);
    EXPECT_EQ(MQModule::configManager, pkg(*got)->destination);
    EXPECT_EQ(48u, pkg(*got)->length);
    ConfigData data(pkg(*got)->payload, pkg(*got)->length);
    EXPECT_EQ((std::vector<ConfigItem>{{"config.System.Time.Common", "Mode", "Manual"}}), data.getItems());

    Watcher w;
    // Every key is closed by a semicolon, the last one too.
    EXPECT_EQ("config.System.Time.Common,Mode;config.System.Time.NTP,Priority;",
              MessageSender::joinKeys({"config.System.Time.Common,Mode", "config.System.Time.NTP,Priority"}));
    // Attach and detach differ in the package type alone; the token and the key list must come out
    // the same for both.
    for (uint8_t type : {MQType::cmAttach, MQType::cmDetach}) {
        SCOPED_TRACE(getStringMQType(type));
        // The second key has no comma and thus names no parameter; it must be read back as the
        // node with an empty parameter, not be left out.
        const std::list<std::string> keys = {"config.UserInterface.Common,Language", "config.UserInterface.Common"};
        ASSERT_TRUE(type == MQType::cmAttach ? s.cmAttach(w, keys) : s.cmDetach(w, keys));
        got = nextPackage(m_queue, mqConfigManager);
        ASSERT_TRUE(got);
        EXPECT_EQ(type, pkg(*got)->type);
        EXPECT_EQ(w.observerToken(), readObserverToken(pkg(*got)->payload, pkg(*got)->length));
        EXPECT_EQ((ObserverKeyList{{"config.UserInterface.Common", "Language"}, {"config.UserInterface.Common", ""}}),
                  parseObserverKeys(pkg(*got)->payload, pkg(*got)->length));
    }
}

// Packages of the UI's own that no operation makes: routed by their type alone.
TEST_F(UiCatalogueTest, OwnPackagesByTypeAlone)
{
    // Puts a package straight into the event manager's queue, without MessageSender. The ASSERT
    // inside leaves the lambda only; after a failed send the caller goes on and fails when no
    // frame arrives.
    auto put = [&](uint8_t destination, uint8_t type, const std::vector<uint8_t> &payload) {
        std::vector<uint8_t> p =
            makePackage(mqEventManager, MQModule::menuManager, destination, type, payload.data(), payload.size());
        ASSERT_TRUE(m_queue.send(asPackage(p), p.size()));
    };
    // The type alone decides on the module, the command and what becomes of the payload.
    // confUnhold and hookOn lose their four bytes, answerCall keeps them behind its operation
    // number, and the last two put them right after the command byte. answerCall is addressed to
    // no known module and still reaches the SIP program.
    const struct {
        uint8_t type;
        uint8_t destination;  // not looked at
        std::vector<uint8_t> payload;
        uint8_t module;
        std::vector<uint8_t> frame;
    } rows[] = {
        {MQType::confUnhold, MQModule::voip, {1, 2, 3, 4}, MODULE_VOIP, {80, 19, 0, 0, 0}},
        {MQType::hookOn, MQModule::voip, {1, 2, 3, 4}, MODULE_VOIP, {80, 1, 0, 0, 0}},
        {MQType::answerCall, MQModule::unknown, {7, 0, 0, 0}, MODULE_VOIP, {80, 6, 0, 0, 0, 7, 0, 0, 0}},
        {MQType::sendSipMessage, MQModule::voip, {'x'}, MODULE_VOIP, {110, 'x'}},
        {MQType::sipRegistration, MQModule::voip, {0, 1}, MODULE_VOIP, {62, 0, 1}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(getStringMQType(r.type));
        BusClient &peer = UiChain::client(r.module);
        put(r.destination, r.type, r.payload);
        BusFrame f;
        ASSERT_TRUE(recvFrame(peer.fd(), &f, 3000));
        EXPECT_EQ(r.frame, f.payload);
    }
    // Fetched before the package is put in, so that a frame sent by mistake would have a receiver
    // to show up at.
    BusClient &media = UiChain::client(MODULE_MEDIA);
    put(MQModule::mirth, MQType::setAudioMode, {2});
    // Waiting for this line first makes the quiet check count: the package has been handled by
    // then, and a frame made from it would be due.
    EXPECT_TRUE(logged("Event(39) setAudioMode ignored"));
    EXPECT_TRUE(quietFor(media.fd(), 100)) << "media commands go to queue 12 directly";
}

}  // namespace
