// The socket handler between the real broker and the in-process queue: frames of other
// modules sent by bus clients, packages of queue type 12 sent out.
#include <gtest/gtest.h>

#include <phone/parley.h>

#include <cstring>
#include <memory>
#include <thread>

#include "UiBus.h"
#include "calls/CallsCacheList.h"
#include "testing/ChildProcess.h"
#include "UiTestSupport.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "sockethandler/SocketHandler.h"
#include "testing/BusClient.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::nextPackage;
using ui_test::payloadOf;
using ui_test::pkg;

namespace {

// Runs a live SocketHandler against a real broker, with the test holding both ends. Inbound, a bus
// client sends a frame to MODULE_PHONE and the test reads the resulting package from the
// in-process queue. Outbound, put() queues a package for the handler and the test reads the frame
// at the client of the addressed module. SetUp has to bring up the run root, then the broker, then
// the handler, before a test sends anything.
class UiSocketHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ASSERT_TRUE(m_broker.start());
        // Made once and never destroyed, as in the program: its threads keep running.
        m_handler = new SocketHandler;
        std::thread(&SocketHandler::run, m_handler).detach();
        // run() works on its own thread, so a test that did not wait here could send before the
        // handler has started.
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }
    // Runs even when SetUp stopped at a failed assertion, so the handler may still be null.
    void TearDown() override
    {
        if (m_handler)
            m_handler->stop();
    }

    // A bus client of module, connected once per test.
    BusClient &client(uint8_t module)
    {
        // Connecting on first use keeps one connection per module, which table rows naming the
        // same module share. The module number is the array index and must stay below 16.
        if (!m_clients[module]) {
            m_clients[module].reset(new BusClient(module));
            EXPECT_TRUE(m_clients[module]->connect(m_broker.socketPath(module)));
        }
        return *m_clients[module];
    }

    // A package from the menu manager to the socket handler, bound for destination.
    void put(uint8_t destination, uint8_t type, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> p = makePackage(mqSocketHandler, MQModule::menuManager, destination, type, payload.data(), payload.size());
        ASSERT_TRUE(m_queue.send(asPackage(p), p.size()));
    }

    // Declared first, so it is constructed before the handler starts logging and destroyed after
    // the other members.
    LogCapture m_log{"ui-sockethandler.log"};
    BrokerProcess m_broker;
    SocketHandler *m_handler = nullptr;
    std::unique_ptr<BusClient> m_clients[16];
    MessageQueue m_queue;
};

TEST_F(UiSocketHandlerTest, InboundFramesByCommandAndSender)
{
    // Sent by two modules to show that the sender counts too: from MODULE_CONTROL it reaches the
    // menu manager, from MODULE_CLI the event manager, whole in both cases.
    const std::vector<uint8_t> control = {122, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 65, 0, 0, 0, 'A'};
    // A frame and the package it must become. Most payloads keep the command byte, but the VoIP
    // rows for the menu manager lose it: {89, 7, 0, 0, 0, 1} arrives as {7, 0, 0, 0, 1} because
    // the package type now tells the command. The same bytes from MODULE_MEDIA stay whole.
    struct Row {
        uint8_t sender;
        std::vector<uint8_t> frame;
        uint64_t queueType;
        uint8_t type;
        uint8_t source;
        std::vector<uint8_t> payload;
    } rows[] = {
        {MODULE_CONFIG, {5, 1, 2}, mqConfigManager, MQType::configResponse, MQModule::unknown, {5, 1, 2}},
        {MODULE_CONFIG, {6, 3}, mqConfigManager, MQType::configNotify, MQModule::unknown, {6, 3}},
        {MODULE_CONFIG, {10}, mqConfigManager, MQType::configOk, MQModule::unknown, {10}},
        {MODULE_CONFIG, {11}, mqConfigManager, MQType::configError, MQModule::unknown, {11}},
        {MODULE_CLI, {5, 1, 2}, mqEventManager, 0, MQModule::unknown, {5, 1, 2}},
        {MODULE_FERROW, {11, 0}, mqEventManager, 0, MQModule::Ferrow, {11, 0}},
        {MODULE_TOLLIVER, {39, 0}, mqMenuManager, MQType::cmUpgradeStatus, MQModule::unknown, {39, 0}},
        {MODULE_CLI, {39, 0}, mqEventManager, 0, MQModule::unknown, {39, 0}},
        {MODULE_CONTROL, control, mqMenuManager, MQType::control, MQModule::unknown, control},
        {MODULE_CLI, control, mqEventManager, 0, MQModule::unknown, control},
        {MODULE_VOIP, {89, 7, 0, 0, 0, 1}, mqMenuManager, MQType::callRinging, MQModule::unknown, {7, 0, 0, 0, 1}},
        {MODULE_MEDIA, {89, 7, 0, 0, 0, 1}, mqEventManager, 0, MQModule::mirth, {89, 7, 0, 0, 0, 1}},
        {MODULE_VOIP, {158, 4, 2}, mqMenuManager, MQType::commandResponse, MQModule::unknown, {4, 2}},
        {MODULE_MEDIA, {158, 4, 2}, mqEventManager, 0, MQModule::mirth, {158, 4, 2}},
        {MODULE_MEDIA, {145, 1, 0, 0, 0, 9}, mqEventManager, 0, MQModule::mirth, {145, 1, 0, 0, 0, 9}},
        {MODULE_VERANO, {145}, mqEventManager, 0, MQModule::unknown, {145}},
        {MODULE_VOIP, {95, 1, 0, 0, 0}, mqEventManager, 0, MQModule::voip, {95, 1, 0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "module " << int(r.sender) << " command " << int(r.frame[0]));
        ASSERT_TRUE(client(r.sender).send(MODULE_PHONE, r.frame));
        // Reads only the expected queue type, so a frame routed elsewhere fails here instead of
        // passing as another row's package.
        auto got = nextPackage(m_queue, r.queueType);
        ASSERT_TRUE(got);
        EXPECT_EQ(r.type, pkg(*got)->type);
        EXPECT_EQ(r.source, pkg(*got)->source);
        if (r.queueType == mqEventManager) {
            EXPECT_EQ(MQModule::eventManager, pkg(*got)->destination);
        }
        EXPECT_EQ(r.payload, payloadOf(*got));
    }
    // Each row took out one package, so whatever is left was queued twice or under a second type.
    for (uint64_t q : {mqEventManager, mqMenuManager, mqConfigManager})
        EXPECT_EQ(0u, m_queue.tryReceive(q)) << "stray package on " << q;
}

TEST_F(UiSocketHandlerTest, OutboundPackagesByDestination)
{
    // For most destinations the payload already starts with its command byte and goes out
    // unchanged. For mirth the byte comes from the package type: setAudioMode with {2} becomes
    // {123, 2}, and stopTone with no payload becomes {132}.
    struct Row {
        uint8_t destination;
        uint8_t type;
        std::vector<uint8_t> payload;
        uint8_t module;
        std::vector<uint8_t> frame;
    } rows[] = {
        {MQModule::voip, MQType::unknown, {80, 6, 0, 0, 0, 7, 0, 0, 0}, MODULE_VOIP, {80, 6, 0, 0, 0, 7, 0, 0, 0}},
        {MQModule::upgrade, MQType::respUpgradeStatus, {10}, MODULE_TOLLIVER, {10}},
        {MQModule::Ferrow, MQType::ldapSearchContact, {135, 1}, MODULE_FERROW, {135, 1}},
        {MQModule::Wendle, MQType::unknown, {74}, MODULE_NETWORK, {74}},
        {MQModule::pellam, MQType::updateRemoteBook, {137}, MODULE_PELLAM, {137}},
        {MQModule::mirth, MQType::playTone, {0, 'a', '.', 'w', 'a', 'v', 0}, MODULE_MEDIA, {130, 0, 'a', '.', 'w', 'a', 'v', 0}},
        {MQModule::mirth, MQType::stopTone, {}, MODULE_MEDIA, {132}},
        {MQModule::mirth, MQType::setAudioMode, {2}, MODULE_MEDIA, {123, 2}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "destination " << int(r.destination));
        // Fetched before put(), so that the peer is connected when the frame goes out.
        BusClient &peer = client(r.module);
        put(r.destination, r.type, r.payload);
        BusFrame f;
        ASSERT_TRUE(recvFrame(peer.fd(), &f, 3000));
        EXPECT_EQ(MODULE_PHONE, f.src);
        EXPECT_EQ(r.frame, f.payload);
    }

    // Two different refusals: first a destination the handler has no module for, then a known
    // destination with a type it does not translate.
    put(MQModule::control, MQType::unknown, {1});
    EXPECT_TRUE(m_log.waitFor("Unknown Module"));
    put(MQModule::mirth, MQType::callEnd, {1});
    EXPECT_TRUE(m_log.waitFor("Unknown Event"));
    // Both log lines have been seen by now, so the packages were handled and silence means nothing
    // was forwarded.
    EXPECT_TRUE(quietFor(client(MODULE_MEDIA).fd(), 100));
}

TEST_F(UiSocketHandlerTest, MediaPayloadAbove8191BytesIsNotSent)
{
    // The oversized payload and its package header must fit through the queue before the handler
    // can refuse it.
    if (ui_test::smallQueue())
        GTEST_SKIP() << "no IPC namespace with 64 KiB messages";
    BusClient &media = client(MODULE_MEDIA);  // on the bus before anything is sent to it
    put(MQModule::mirth, MQType::playTone, std::vector<uint8_t>(8192, 'x'));
    EXPECT_TRUE(m_log.waitFor("Media payload of 8192 bytes is larger than 8191, not sent"));
    put(MQModule::mirth, MQType::playTone, std::vector<uint8_t>(8191, 'x'));
    BusFrame f;
    ASSERT_TRUE(recvFrame(media.fd(), &f, 3000));
    // 8191 payload bytes plus the command byte in front. As the first frame to arrive, it also
    // shows that the larger payload sent nothing.
    EXPECT_EQ(8192u, f.payload.size());
    EXPECT_TRUE(quietFor(media.fd(), 100));
}

}  // namespace

namespace {

TEST_F(UiSocketHandlerTest, CallsCacheIsRefreshedBeforeRinging)
{
    // Another process writes the call, so this process's cache cannot know of it yet; getCall()
    // answers an unknown id with call id -1.
    ChildProcess writer;
    ASSERT_TRUE(writer.start({buildPath("ui/autotests/ui_voip_rows"), "call-in", "4711", "0"}, rootPath("/tmp/rows.out")));
    ASSERT_EQ(0, writer.exitCode(10000));
    const int id = std::stoi(writer.output());
    EXPECT_EQ(-1, CallsCacheList::getInstance().getCall(id).getCallId());

    uint8_t frame[6] = {89, 0, 0, 0, 0, 1};
    // The id goes in host byte order after the command byte; on a little-endian machine id 7 gives
    // {89, 7, 0, 0, 0, 1}.
    memcpy(frame + 1, &id, 4);
    ASSERT_TRUE(client(MODULE_VOIP).send(MODULE_PHONE, std::vector<uint8_t>(frame, frame + 6)));
    auto got = nextPackage(m_queue, mqMenuManager);
    ASSERT_TRUE(got);
    EXPECT_EQ(MQType::callRinging, pkg(*got)->type);
    // Read without waiting: the cache must already hold the row when the ringing package can be
    // received, or the menu manager would look up a call that is not there.
    CallEntity call = CallsCacheList::getInstance().getCall(id);
    EXPECT_EQ(id, call.getCallId());
    EXPECT_EQ("4711", call.getNumber().toStdString());
    EXPECT_EQ("ringing", call.getStatus().toStdString());
}

}  // namespace
