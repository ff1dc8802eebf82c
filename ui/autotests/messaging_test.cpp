// The in-process queue, the package builders, the observer-keys payload and the internal
// vocabulary.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "eventhandler/EventHandler.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "messagebuilder/FerrowMB.h"
#include "messagebuilder/MessageBuilder.h"
#include "messagebuilder/PellamMB.h"
#include "messagebuilder/VoipMB.h"
#include "testing/LogCapture.h"

using phone_test::LogCapture;

namespace {

// The key the program computes for the shared run root's queue.
key_t queueKey()
{
    // ftok builds the key from the file's device and inode numbers and returns -1 when the file
    // can't be read. The key file must therefore exist first, and the tests that use the key
    // compare it with -1.
    return ftok(phone_test::rootPath("/etc/quillon/menu-config.yaml").c_str(), 101);
}

// Builds a raw package for sending without a builder. Only queueType, type and length are set;
// source and destination stay 0 from the zeroed vector. The payload size is not limited here, so a
// test can make a package that is too large. The vector owns the bytes and must outlive any
// MQPackage pointer into it.
std::vector<uint8_t> packageOf(uint64_t queueType, uint8_t type, size_t payload)
{
    std::vector<uint8_t> bytes(kMQHeaderSize + payload, 0);
    MQPackage *p = reinterpret_cast<MQPackage *>(bytes.data());
    p->queueType = queueType;
    p->type = type;
    p->length = static_cast<uint32_t>(payload);
    // The cast keeps the low byte, so index 36 gives 252 and index 37 gives 259 - 256 = 3. The 256
    // values of one round all differ, which lets a comparison notice bytes that were lost or moved
    // by a few places.
    for (size_t i = 0; i < payload; i++)
        p->payload[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// Copies as many bytes as the package's own length field names, so the result stays valid after
// the builder is gone. The builder must already hold a package, because the pointer is not tested
// here.
std::vector<uint8_t> payloadOf(const MessageBuilder &b)
{
    const MQPackage *p = b.package();
    return std::vector<uint8_t>(p->payload, p->payload + p->length);
}

// These tests use a real System V queue, which outlives the objects and the process that opened
// it. Tests that create a queue with msgget therefore remove it again with IPC_RMID.
class UiQueueTest : public ::testing::Test {
protected:
    // The queue's key depends on this file, so it has to be there before a test body constructs a
    // MessageQueue or calls queueKey().
    void SetUp() override { ui_test::makeQueueKeyFile(); }
    LogCapture m_log{"ui-messaging.log"};
};

TEST_F(UiQueueTest, LargestPackageTravelsAndOneByteMoreIsRefused)
{
    if (ui_test::smallQueue())
        GTEST_SKIP() << "no IPC namespace with 64 KiB messages";
    MessageQueue queue;
    ASSERT_TRUE(queue.isOpen());
    std::vector<uint8_t> big = packageOf(mqSocketHandler, MQType::playTone, kMQMaxPayload);
    ASSERT_TRUE(queue.send(reinterpret_cast<MQPackage *>(big.data()), big.size()));
    // The returned size counts the header as well as the payload, and the comparison below covers
    // both.
    ASSERT_EQ(kMQMaxPackageSize, queue.receive(mqSocketHandler));
    EXPECT_EQ(0, memcmp(big.data(), queue.data(), big.size()));

    std::vector<uint8_t> tooBig = packageOf(mqSocketHandler, MQType::playTone, kMQMaxPayload + 1);
    EXPECT_FALSE(queue.send(reinterpret_cast<MQPackage *>(tooBig.data()), tooBig.size()));
    EXPECT_NE(std::string::npos, m_log.take().find("Size Message: 65537; Max Size Message: 65536"));
    // Nothing may be waiting after the refusal: the first package was taken above, and the larger
    // one must not have been queued in whole or in part.
    EXPECT_EQ(0u, queue.tryReceive(mqSocketHandler));
}

TEST_F(UiQueueTest, ObjectsShareOneQueueAndReadOnlyTheirQueueType)
{
    MessageQueue sender;
    MessageQueue receiver;
    MessageQueue copy(receiver);
    EXPECT_EQ(sender.id(), receiver.id());
    EXPECT_EQ(sender.id(), copy.id());

    std::vector<uint8_t> p = packageOf(mqSocketHandler, MQType::stopTone, 3);
    ASSERT_TRUE(sender.send(reinterpret_cast<MQPackage *>(p.data()), p.size()));
    // The package is already queued at this point, so 0 shows that reading for one queue type
    // neither returns nor removes a package meant for another. The copied object then still finds
    // it.
    EXPECT_EQ(0u, receiver.tryReceive(mqMenuManager));
    EXPECT_EQ(0u, receiver.tryReceive(mqConfigManager));
    ASSERT_EQ(p.size(), copy.receive(mqSocketHandler));
    EXPECT_EQ(MQType::stopTone, copy.data()->type);
    EXPECT_EQ(3u, copy.data()->length);
}

TEST_F(UiQueueTest, DrainCountsWhatItRemoves)
{
    MessageQueue queue;
    // clear() reports its count on standard output, not in the captured log. GetCapturedStdout()
    // ends the capture, so a new one has to be started before the second clear().
    testing::internal::CaptureStdout();
    queue.clear();
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("End clearing message queue(count: 0)"));

    std::vector<uint8_t> p = packageOf(mqMenuManager, MQType::callEnd, 4);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(queue.send(reinterpret_cast<MQPackage *>(p.data()), p.size()));
    testing::internal::CaptureStdout();
    queue.clear();
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("End clearing message queue(count: 3)"));
    // For msgrcv, type 0 means the first message of any type, so this checks the whole queue and
    // not just the menu manager's part.
    EXPECT_EQ(0u, queue.tryReceive(0));
}

TEST_F(UiQueueTest, NewQueueIsPrivateAndAnOpenOneIsMadeAnew)
{
    const key_t key = queueKey();
    ASSERT_NE(-1, key);
    // IPC_EXCL makes msgget fail if the key already has a queue, so the one found later is surely
    // this one. No umask applies to msgget, so the mode is exactly 666.
    int open = msgget(key, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(open, 0);

    // The lambda's result comes back as the child's code: 1 for a queue that is not open or can't
    // be queried, 2 for a wrong mode, 3 for the old queue taken over, 0 for success.
    int code = ui_test::inChild([&] {
        MessageQueue queue;
        struct msqid_ds ds;
        if (!queue.isOpen() || msgctl(queue.id(), IPC_STAT, &ds) != 0)
            return 1;
        if ((ds.msg_perm.mode & 0777) != 0600)
            return 2;
        return queue.id() == open ? 3 : 0;
    });
    EXPECT_EQ(0, code);
    EXPECT_NE(std::string::npos, m_log.all().find("has mode 666, made anew"));
    // Without IPC_CREAT this only looks up a queue, so it also proves that the new one sits under
    // the same key. It outlived the child and has to be removed here.
    int now = msgget(key, 0);
    ASSERT_GE(now, 0);
    msgctl(now, IPC_RMID, nullptr);
}

// Two run roots can meet on one key: a queue that a program which ended left behind is taken
// again (a restart), but one that a running program uses is not shared.
TEST_F(UiQueueTest, AQueueAnotherRunningProgramUsesIsNotShared)
{
    const key_t key = queueKey();
    ASSERT_NE(-1, key);
    int id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    // A message of msgsnd begins with a long type that must be above 0. With a text size of 0,
    // this one variable is the entire message.
    long empty = 1;
    // The kernel records the last sender's process id in the queue. Sending from a child that then
    // ends leaves the id of a program that is gone, so the next child may take the queue again.
    EXPECT_EQ(0, ui_test::inChild([&] { return msgsnd(id, &empty, 0, 0) == 0 ? 0 : 1; }));
    EXPECT_EQ(0, ui_test::inChild([&] { return MessageQueue().id() == id ? 0 : 1; }));

    // Now the last sender is this process, which is alive, so the child below has to get a
    // different queue.
    ASSERT_EQ(0, msgsnd(id, &empty, 0, 0)) << "this process, still running, uses the queue";
    int code = ui_test::inChild([&] {
        MessageQueue first;
        MessageQueue second;
        // 1 means no queue was opened, 2 that the queue in use was shared, and 3 that two objects
        // of one program ended up on different queues.
        const int result = !first.isOpen() ? 1 : first.id() == id ? 2 : second.id() != first.id() ? 3 : 0;
        msgctl(first.id(), IPC_RMID, nullptr);
        return result;
    });
    EXPECT_EQ(0, code);
    EXPECT_NE(std::string::npos, m_log.all().find("is in use by process " + std::to_string(getpid())));
    msgctl(id, IPC_RMID, nullptr);

    // A program that has opened its queue and not yet sent or read anything already holds it.
    EXPECT_EQ(0, ui_test::inChild([&] {
        MessageQueue own;
        struct msqid_ds ds;
        if (!own.isOpen() || msgctl(own.id(), IPC_STAT, &ds) != 0)
            return 1;
        // A fresh queue has 0 for both process ids. Finding the own id in both shows that opening
        // sends a message and reads it back, which marks the holder; msg_qnum 0 shows that this
        // message does not stay behind.
        return ds.msg_lspid == getpid() && ds.msg_lrpid == getpid() && ds.msg_qnum == 0 ? 0 : 2;
    }));
    const int fresh = msgget(key, 0);
    EXPECT_GE(fresh, 0);
    msgctl(fresh, IPC_RMID, nullptr);
}

TEST_F(UiQueueTest, QueueOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a queue to another user";
    const key_t key = queueKey();
    int id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    struct msqid_ds ds;
    // IPC_SET writes owner, group, mode and size limit together, so the current values are read
    // first and only the uid is changed.
    ASSERT_EQ(0, msgctl(id, IPC_STAT, &ds));
    ds.msg_perm.uid = 65534;
    ASSERT_EQ(0, msgctl(id, IPC_SET, &ds));

    // The kernel still lets this process in as the queue's creator, so the refusal has to come
    // from MessageQueue's own look at the owner.
    EXPECT_EQ(0, ui_test::inChild([] { return MessageQueue().isOpen() ? 1 : 0; }));
    EXPECT_NE(std::string::npos, m_log.all().find("belongs to uid 65534, refused"));
    // Unlike the queue with mode 666, which is replaced, this one must keep its id under the key.
    EXPECT_EQ(id, msgget(key, 0)) << "the foreign queue stays";
    msgctl(id, IPC_RMID, nullptr);
}

// One row of the builder test: builder allocates the object, make fills it, and the other fields
// are what the finished package must hold. The caller owns the pointer that builder returns.
struct BuilderCase {
    const char *what;
    std::function<void(MessageBuilder &)> make;
    std::function<MessageBuilder *()> builder;
    uint64_t queueType;
    uint8_t destination;
    uint8_t type;
    std::vector<uint8_t> payload;
};

TEST(UiBuilderTest, PackagesOfEveryBuilder)
{
    // The call id 42 as four bytes, lowest first.
    const uint8_t callId[4] = {0x2A, 0, 0, 0};
    const uint8_t data[3] = {1, 2, 3};
    std::vector<uint8_t> search(136, 'x');
    // Parentheses matter here: this is one element of value 135, while braces would give the two
    // elements 1 and 135. With the 136 search bytes appended, the expected payload has 137 bytes.
    std::vector<uint8_t> searchPayload(1, 135);
    searchPayload.insert(searchPayload.end(), search.begin(), search.end());

    // The menu and configuration manager rows carry bare data; the VoIP, LDAP and remote book rows
    // start with a command byte. Control rows add a four-byte sub-command, lowest byte first, and
    // then data if that sub-command takes it: answering gives 80, then 6 0 0 0, then 2A 0 0 0,
    // nine bytes in all. The lambdas refer to the local arrays above, so the rows must not outlive
    // them.
    std::vector<BuilderCase> cases = {
        {"menu manager", [&](MessageBuilder &b) { b.build(MQType::callEnd, data, 3); },
         [] { return new MenuManagerMB; }, mqMenuManager, MQModule::menuManager, MQType::callEnd, {1, 2, 3}},
        {"config manager", [&](MessageBuilder &b) { b.build(MQType::cmSet, data, 3); },
         [] { return new ConfigManagerMB; }, mqConfigManager, MQModule::configManager, MQType::cmSet, {1, 2, 3}},
        {"upgrade", [&](MessageBuilder &b) { b.build(MQType::respUpgradeStatus, data, 1); },
         [] { return new UpgradeMB; }, mqSocketHandler, MQModule::upgrade, MQType::respUpgradeStatus, {1}},
        {"on hook drops data", [&](MessageBuilder &b) { b.buildControl(kpeOnHook, callId, 4); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::unknown, {80, 1, 0, 0, 0}},
        {"answer carries the call id", [&](MessageBuilder &b) { b.buildControl(kpeAnswerCall, callId, 4); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::unknown, {80, 6, 0, 0, 0, 0x2A, 0, 0, 0}},
        {"remote conference add carries data", [&](MessageBuilder &b) { b.buildControl(kpeAddCallToRemoteConf, data, 1); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::unknown, {80, 15, 0, 0, 0, 1}},
        {"connect to remote conference drops data", [&](MessageBuilder &b) { b.buildControl(kpeConnectToRemoteConf, data, 1); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::unknown, {80, 14, 0, 0, 0}},
        {"unknown sub-command drops data", [&](MessageBuilder &b) { b.buildControl(kpeUnknown, data, 1); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::unknown, {80, 19, 0, 0, 0}},
        {"SIP message", [&](MessageBuilder &b) { b.build(MQType::sendSipMessage, data, 2); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::sendSipMessage, {110, 1, 2}},
        {"registration", [&](MessageBuilder &b) { b.build(MQType::sipRegistration, data, 1); },
         [] { return new VoipMB; }, mqSocketHandler, MQModule::voip, MQType::sipRegistration, {62, 1}},
        {"LDAP search", [&](MessageBuilder &b) { b.build(MQType::ldapSearchContact, search.data(), 136); },
         [] { return new FerrowMB; }, mqSocketHandler, MQModule::Ferrow, MQType::ldapSearchContact, searchPayload},
        {"remote book", [&](MessageBuilder &b) { b.build(MQType::updateRemoteBook, nullptr, 0); },
         [] { return new PellamMB; }, mqSocketHandler, MQModule::pellam, MQType::updateRemoteBook, {137}},
    };
    for (const BuilderCase &c : cases) {
        std::unique_ptr<MessageBuilder> b(c.builder());
        c.make(*b);
        // An ASSERT, because the checks below dereference the package.
        ASSERT_NE(nullptr, b->package()) << c.what;
        EXPECT_EQ(c.queueType, b->package()->queueType) << c.what;
        EXPECT_EQ(MQModule::unknown, b->package()->source) << c.what;
        EXPECT_EQ(c.destination, b->package()->destination) << c.what;
        EXPECT_EQ(c.type, b->package()->type) << c.what;
        // size() is checked apart from the length field, which payloadOf() relies on, so the two
        // can't drift apart unnoticed.
        EXPECT_EQ(kMQHeaderSize + c.payload.size(), b->size()) << c.what;
        EXPECT_EQ(c.payload, payloadOf(*b)) << c.what;
    }
}

TEST(UiVocabularyTest, Conversions)
{
    // The rows sit mostly at the edges of the number ranges, such as 16 and 17 or 21 and 22.
    // kpeUnknown and -1 stand for no match. 273 gives the same as 17, since 273 - 256 = 17: only
    // the low byte counts.
    struct {
        int type;
        uint32_t kpe;
        int cmd;
    } rows[] = {
        {16, kpeUnknown, -1}, {17, kpeKeyDigit, -1}, {21, kpeLocalConfHold, -1}, {22, kpeUnknown, -1},
        {36, kpeConsoleEvent, -1}, {37, kpeUnknown, 110}, {45, kpeUnknown, 132}, {50, kpeUnknown, -1},
        {57, kpeUnknown, 87}, {61, kpeUnknown, 138}, {62, kpeUnknown, -1}, {273, kpeKeyDigit, -1},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.kpe, convertMQTypeToKpe(r.type)) << r.type;
        EXPECT_EQ(r.cmd, convertMQTypeToIpcCmd(r.type)) << r.type;
    }
    // Each pair is a broker module and the MQModule expected for it. 13 is MQModule::unknown, the
    // result for 0, 6, 9 and 15, yet 13 as an input is a module of its own and gives 11.
    const int modules[][2] = {{0, 13}, {1, 3}, {4, 10}, {5, 4}, {6, 13}, {7, 5}, {9, 13}, {10, 8},
                              {12, 9}, {13, 11}, {14, 12}, {15, 13}};
    for (const auto &m : modules)
        EXPECT_EQ(m[1], brokerModuleToMQModule(m[0])) << m[0];
}

TEST(UiVocabularyTest, Names)
{
    testing::internal::CaptureStdout();
    // A number without a name yields an empty string and an error on standard output, not an
    // exception.
    EXPECT_EQ("", getStringMQType(72));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("[Error] Unexpected integer value: 72"));
    // 263 is looked up by its low byte, 263 - 256 = 7.
    EXPECT_EQ("callTalking", getStringMQType(263));
    EXPECT_EQ("cmNotify", getStringMQType(MQType::cmNotify));
    EXPECT_EQ("unknown", getStringMQType(MQType::unknown));
    EXPECT_EQ("Ferrow", getStringMQModule(MQModule::Ferrow));
    char buf[32];
    EXPECT_STREQ("kpeUnknown", getStringKpe(buf, sizeof(buf), 19));
    // 19 is kpeUnknown itself; 25 lies beyond it and gets the same name.
    EXPECT_STREQ("kpeUnknown", getStringKpe(buf, sizeof(buf), 25));
    EXPECT_STREQ("kpeConsoleEvent", getStringKpe(buf, sizeof(buf), 18));
}

TEST(UiObserverKeysTest, WriteAndParse)
{
    std::vector<uint8_t> p = writeObserverKeys(0x1122334455667788ull, ';', "a,b;c,d;");
    // The text has 8 characters, so the payload is 8 + 1 + 17 = 26 bytes.
    EXPECT_EQ(std::string("a,b;c,d;").size() + 1 + 17, p.size());
    // The eight bytes of this token all differ, so a wrong byte order or offset would show.
    EXPECT_EQ(0x1122334455667788ull, readObserverToken(p.data(), p.size()));
    EXPECT_EQ((ObserverKeyList{{"a", "b"}, {"c", "d"}}), parseObserverKeys(p.data(), p.size()));

    p = writeObserverKeys(1, ';', "a;");
    // An entry without a comma is kept, with an empty second part.
    EXPECT_EQ((ObserverKeyList{{"a", ""}}), parseObserverKeys(p.data(), p.size()));
    p = writeObserverKeys(1, ';', "");
    // An empty text gives no entries, not one pair of empty strings.
    EXPECT_TRUE(parseObserverKeys(p.data(), p.size()).empty());
    p = writeObserverKeys(1, ';', "config.System.Time.Common,Mode;config.System.Time.NTP,Priority;");
    EXPECT_EQ((ObserverKeyList{{"config.System.Time.Common", "Mode"}, {"config.System.Time.NTP", "Priority"}}),
              parseObserverKeys(p.data(), p.size()));
    // A text without its NUL ends at the payload's end.
    const uint8_t cut[] = {1, 0, 0, 0, 0, 0, 0, 0, ';', 'x', ',', 'y'};
    // The token fills the first eight bytes, the separator is the ninth, and the text starts after
    // it. The parser must stop at the given size of 12 and still keep the last entry, though no
    // separator closes it.
    EXPECT_EQ((ObserverKeyList{{"x", "y"}}), parseObserverKeys(cut, sizeof(cut)));
}

}  // namespace

namespace {

TEST_F(UiQueueTest, EventHandlerDrainsAtStartAndLogsUnknownSources)
{
    MessageQueue queue;
    std::vector<uint8_t> old = packageOf(mqEventManager, 0, 2);
    ASSERT_TRUE(queue.send(reinterpret_cast<MQPackage *>(old.data()), old.size()));
    ASSERT_TRUE(queue.send(reinterpret_cast<MQPackage *>(old.data()), old.size()));
    testing::internal::CaptureStdout();
    // The constructor does the draining, so the capture has to start before this line and the two
    // old packages have to be queued by then.
    EventHandler handler;
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("End clearing message queue(count: 2)"));

    std::vector<uint8_t> raw = packageOf(mqEventManager, 0, 3);
    // packageOf() leaves the source at 0, so it is set by hand to reach the branch for unknown
    // sources.
    reinterpret_cast<MQPackage *>(raw.data())->source = MQModule::unknown;
    ASSERT_TRUE(queue.send(reinterpret_cast<MQPackage *>(raw.data()), raw.size()));
    handler.handleOne();
    // 19 is the whole package: a 16-byte header and 3 bytes of payload.
    EXPECT_NE(std::string::npos, m_log.take().find("Unknown src: 13; Size: 19"));
}

// The loop blocked in its receive ends on stop() and leaves later packages alone.
TEST_F(UiQueueTest, EventHandlerLoopEndsOnStop)
{
    MessageQueue queue;
    // Constructing the handler clears the queue, so the package below is sent only afterwards;
    // sent earlier, it would be dropped and its log line would not appear.
    EventHandler handler;
    std::thread loop([&] { handler.run(); });
    std::vector<uint8_t> raw = packageOf(mqEventManager, 0, 3);
    reinterpret_cast<MQPackage *>(raw.data())->source = MQModule::unknown;
    ASSERT_TRUE(queue.send(asPackage(raw), raw.size()));
    // The log line proves that the loop has started and handled a package, so stop() meets a
    // running loop.
    ASSERT_TRUE(m_log.waitFor("Unknown src: 13; Size: 19", 5000));

    handler.stop();  // returns once run() has left
    loop.join();
    // The stop's empty wake stays queued when the loop was between two receives as the flag
    // rose (it ends at its check); nothing else may be left.
    const size_t left = queue.tryReceive(mqEventManager);
    if (left != 0)
        EXPECT_EQ(0u, queue.data()->length) << left << " bytes left";
    ASSERT_TRUE(queue.send(asPackage(raw), raw.size()));
    // The loop has ended, so the package must still be here in full, 19 bytes, for this read.
    EXPECT_EQ(raw.size(), queue.tryReceive(mqEventManager));
}

}  // namespace
