// The real broker in a temporary run root: command line, relay, groups, error notices.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/ProcessStats.h"

using phone_test::BrokerProcess;
using phone_test::BusFrame;
using phone_test::recvFrame;
using phone_test::sendFrame;

namespace {

// Starts the built broker, acts as its modules over their sockets and checks both the frames that
// come back and the trace lines it prints. Most relay tests share a fixture that runs a new broker
// at full trace level on standard output; tests that need other arguments or environment start
// their own. Traces also serve as synchronisation: where a request has no reply, the test waits
// for its trace before relying on the effect. Silence is checked by waiting a short time for a
// frame that must not come.
const std::string prog = phone_test::buildPath("broker/larkspur");

// Compared with the whole output, so every tab and line end counts, and so does the program path
// the broker was started with.
const std::string usage_text =
    "\nUsage:\t\t\ndefault trace mode is 0 if you want to change it:\n\t\t\n" + prog +
    " tracelevel=level traceoutput=output\t\t\n\nwhere\t\t\n"
    "level = [0 - trace off, 1 - view errors only, 2 - view errors and warnings, "
    "3 - view down two levels and info messages, 4 - view all]\t\t\n"
    "output = [0 - devconsole, 1 - stderr, 2 - syslog]\n";

std::string echo(const std::string &text)
{
    return prog + ": " + text + "\n";
}

bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}

// One command line and what it must print. For a usage row echoes is compared as the entire output
// before the usage text and the three trace fields are not looked at; for other rows an empty
// trace field means no check.
struct cmdline_case {
    std::vector<std::string> args;
    bool usage;            /* ends with the usage text and status 255 */
    std::string echoes;    /* what standard output starts with */
    std::string out_has;   /* a trace text on standard output ("" for none) */
    std::string out_lacks;
    std::string err_has;
};

TEST(BrokerCommandLine, EchoesUsageAndLevels)
{
    // Carries the message's own line end. The standard error form adds another, which is why the
    // row with traceoutput=2 expects one more newline, and expects it on standard error: syslog
    // lines are shown there too.
    const std::string listen_ok = "[INFO]  VOIP module peer start: socket listen ok\n";
    // Echoes follow the order of the arguments. With two arguments a good one is still echoed when
    // the other is refused; with one or three there is only the usage text. An unknown output such
    // as 7 falls back to the console, while level 5 or -1 is refused. Searching for "[" finds any
    // trace tag, so it stands for no trace at all.
    const cmdline_case cases[] = {
        {{}, false, "", "", "[", ""},
        {{"tracelevel=4", "traceoutput=2"}, false,
         echo("Trace level is DEBUG") + echo("Output to syslog"), "", "[", listen_ok + "\n"},
        {{"traceoutput=1", "tracelevel=2"}, false,
         echo("Output to stderr") + echo("Trace level is WARNING"), "", "[", ""},
        {{"tracelevel=3", "traceoutput=0"}, false,
         echo("Trace level is INFO") + echo("Output to devconsole"), listen_ok, "[DBG]", ""},
        {{"tracelevel=4", "traceoutput=0"}, false,
         echo("Trace level is DEBUG") + echo("Output to devconsole"), "[DBG]  Larkspur: try create VOIP module socket\n", "", ""},
        {{"tracelevel=1", "traceoutput=7"}, false,
         echo("Trace level is ERR") + echo("Use default output: devconsole"), "", "[INFO]", ""},
        {{"tracelevel=0", "tracelevel=3"}, false,
         echo("Trace off") + echo("Trace level is INFO"), listen_ok, "", ""},
        {{"traceoutput=1", "traceoutput=0"}, false,
         echo("Output to stderr") + echo("Output to devconsole"), "", "", ""},
        {{"tracelevel=5", "traceoutput=0"}, true, echo("Output to devconsole"), "", "", ""},
        {{"tracelevel=-1", "traceoutput=0"}, true, echo("Output to devconsole"), "", "", ""},
        {{"tracelevel=4", "colour=1"}, true, echo("Trace level is DEBUG"), "", "", ""},
        {{"=", "tracelevel=1"}, true, echo("Trace level is ERR"), "", "", ""},
        {{"", "traceoutput=1"}, true, echo("Output to stderr"), "", "", ""},
        {{"tracelevel=4"}, true, "", "", "", ""},
        {{"tracelevel=4", "traceoutput=0", "x=1"}, true, "", "", "", ""},
    };
    for (const cmdline_case &c : cases) {
        std::string label;
        for (const auto &a : c.args)
            label += "'" + a + "' ";
        // Each row gets its own broker, so output of one command line cannot satisfy the checks of
        // another.
        BrokerProcess b{BrokerProcess::OwnRoot};
        if (c.usage) {
            EXPECT_EQ(255, b.runToExit(c.args)) << label;
            EXPECT_EQ(c.echoes + usage_text, b.out()) << label;
            continue;
        }
        ASSERT_TRUE(b.start(c.args)) << label;
        std::string out = b.out();
        // Only the start is compared, since trace lines may follow the echoes.
        EXPECT_EQ(c.echoes, out.substr(0, c.echoes.size())) << label;
        if (!c.out_has.empty()) {
            EXPECT_TRUE(contains(out, c.out_has)) << label << out;
        }
        if (!c.out_lacks.empty()) {
            // The echoes are cut off before the search because they contain the program path,
            // which could itself hold the text that must be missing.
            EXPECT_FALSE(contains(out.substr(c.echoes.size()), c.out_lacks)) << label << out;
        }
        if (!c.err_has.empty()) {
            EXPECT_TRUE(contains(b.err(), c.err_has)) << label << b.err();
        }
    }
}

TEST(BrokerStart, ReadyOnlyOnceEverySocketListens)
{
    BrokerProcess b{BrokerProcess::OwnRoot};
    // A socket file left by an earlier run, and a plain file in the way of another.
    {
        // A regular file sits where the socket belongs; the S_ISSOCK check below passes only if
        // the broker has replaced it.
        std::ofstream(b.socketPath(MODULE_VOIP)) << "stale";
    }
    ASSERT_TRUE(b.start({}));
    // Starts at 1 because slot 0 is the broker itself and has no socket. Nothing waits in this
    // loop: once start has returned, all fifteen must be there.
    for (uint8_t id = 1; id < MODULE_COUNT; id++) {
        struct stat st;
        ASSERT_EQ(0, stat(b.socketPath(id).c_str(), &st)) << b.socketPath(id);
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << b.socketPath(id);
        // Access is for the owner alone, whatever umask the test was run with.
        EXPECT_EQ(0700u, st.st_mode & 0777) << b.socketPath(id);
        EXPECT_GE(b.connectModule(id), 0) << b.socketPath(id);
    }
}

// Gives each test a new broker, so groups joined in one test do not exist in the next. Trace level
// 4 on the console lets waitOut see every trace line.
class BrokerRelay : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(b.start({"tracelevel=4", "traceoutput=0"})); }
    // Sends a join request and checks its acknowledgement, which carries the request's sequence
    // number and goes to the joining module. Returning only after the reply means that successive
    // calls join in the order written. -1 means that no reply came; a reply with wrong contents is
    // reported as a test failure but still gives 0.
    int join(int fd, uint8_t module, uint8_t group, uint32_t seq = 1)
    {
        BusFrame ack;
        if (!sendFrame(fd, module, MODULE_BROKER, {eGroupRegister, group}, seq) || !recvFrame(fd, &ack))
            return -1;
        EXPECT_EQ(MODULE_BROKER, ack.src);
        EXPECT_EQ(module, ack.dst);
        EXPECT_EQ(seq, ack.seq);
        EXPECT_EQ(std::vector<uint8_t>({eGroupRegisterAck, BROKER_MAGIC0}), ack.payload);
        return 0;
    }
    BrokerProcess b{BrokerProcess::OwnRoot};
};

TEST_F(BrokerRelay, FrameReachesConnectedModuleUnchanged)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    // Four different bytes in the sequence number make a change of byte order visible in the raw
    // comparison.
    auto bytes = phone_test::busFrameBytes(MODULE_VOIP, MODULE_PHONE, {0x21, 1, 2, 3}, 0x01020304);
    ASSERT_TRUE(phone_test::sendAll(voip, bytes));
    std::vector<uint8_t> got(bytes.size());
    // Reads raw bytes instead of a parsed frame, so the header is compared too. MSG_WAITALL keeps
    // a delivery in pieces from looking short.
    ASSERT_EQ(static_cast<ssize_t>(got.size()), recv(phone, got.data(), got.size(), MSG_WAITALL));
    EXPECT_EQ(bytes, got);
    EXPECT_TRUE(phone_test::quietFor(voip));
}

TEST_F(BrokerRelay, MissingModuleGetsNothingAndSenderNoNotice)
{
    int voip = b.connectModule(MODULE_VOIP);
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_FERROW, {0x40}));
    EXPECT_TRUE(phone_test::quietFor(voip));

    // Connects only after the first frame was sent; had the broker stored it, it would turn up
    // now.
    int ferrow = b.connectModule(MODULE_FERROW);
    EXPECT_TRUE(phone_test::quietFor(ferrow)) << "a frame for an absent module is not kept";
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_FERROW, {0x41}, 9));
    BusFrame f;
    ASSERT_TRUE(recvFrame(ferrow, &f));
    EXPECT_EQ(std::vector<uint8_t>({0x41}), f.payload);
    EXPECT_EQ(9u, f.seq);
}

TEST_F(BrokerRelay, LargeFramesRelayedWhole)
{
    int voip = b.connectModule(MODULE_VOIP);
    int media = b.connectModule(MODULE_MEDIA);
    // The small frame at the end comes after the buffers have grown for 300000 bytes, so bytes
    // left over from a larger frame would show. The fill depends on the size for the same reason:
    // the first byte is 64 for the first frame, 224 for 300000 and 20 for the last.
    for (size_t size : {size_t(64), size_t(16372), size_t(100000), size_t(300000), size_t(20)}) {
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < size; i++)
            payload[i] = static_cast<uint8_t>(i * 7 + size);
        // Frames beyond the socket buffers need a reader while they are written.
        std::thread writer([&] { sendFrame(voip, MODULE_VOIP, MODULE_MEDIA, payload, 5); });
        BusFrame f;
        bool got = recvFrame(media, &f, 5000);
        // Joined before the assertion, because leaving the test with a joinable thread would
        // terminate the program.
        writer.join();
        ASSERT_TRUE(got) << size;
        EXPECT_EQ(payload, f.payload) << size;
    }
}

// Frames sent back to back arrive in pieces that cut them anywhere: the relay must carry a
// part-read frame over to its next read, start over once all is handled, and grow for a frame
// beyond its buffer, with every frame whole and in order.
TEST_F(BrokerRelay, BackToBackFramesInOddPiecesArriveWholeAndInOrder)
{
    int voip = b.connectModule(MODULE_VOIP);
    int media = b.connectModule(MODULE_MEDIA);
    // Eleven sizes, so 66 frames go through the list six times. The three of 4096 in a row differ
    // only in their fill and sequence number: frames 8, 9 and 10 begin with the bytes 8, 9 and 10,
    // so a swapped or repeated one is noticed.
    const size_t sizes[] = {1, 4096, 5000, 16372, 12, 700, 20000, 3, 4096, 4096, 4096};
    const int count = 66;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> payload(sizes[i % (sizeof sizes / sizeof sizes[0])]);
        for (size_t k = 0; k < payload.size(); k++)
            payload[k] = static_cast<uint8_t>(k * 13 + i);
        std::vector<uint8_t> bytes = phone_test::busFrameBytes(MODULE_VOIP, MODULE_MEDIA, payload, i);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        payloads.push_back(std::move(payload));
    }
    std::thread writer([&] {
        // 3001 equals none of the frame sizes, so the cuts fall at shifting places. The first
        // piece already holds the one-byte frame and only part of the 4096-byte one.
        for (size_t off = 0; off < stream.size(); off += 3001) {
            size_t end = std::min(stream.size(), off + 3001);
            if (!phone_test::sendAll(voip, std::vector<uint8_t>(stream.begin() + off, stream.begin() + end)))
                return;
        }
    });
    int got = 0;
    for (; got < count; got++) {
        BusFrame f;
        // Leaves the loop without an assertion so that the writer is still joined; the count at
        // the end reports the shortfall.
        if (!recvFrame(media, &f, 5000))
            break;
        EXPECT_EQ(static_cast<uint32_t>(got), f.seq);
        EXPECT_EQ(payloads[got], f.payload) << "frame " << got;
    }
    writer.join();
    EXPECT_EQ(count, got);
}

TEST_F(BrokerRelay, ZeroLengthFrameIsDiscarded)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_PHONE, {}));
    // The empty frame would have arrived first. Getting sequence number 2 as the first frame shows
    // both that the empty one was not passed on and that the stream stayed in step after it.
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_PHONE, {0x22}, 2));
    BusFrame f;
    ASSERT_TRUE(recvFrame(phone, &f));
    EXPECT_EQ(2u, f.seq);
    EXPECT_TRUE(phone_test::quietFor(phone));
}

TEST_F(BrokerRelay, BadHeaderIsAnsweredOnItsOwnConnectionAndClosed)
{
    const uint8_t bad_magic[][2] = {{0xDE, 0x00}, {0x00, 0x6F}, {0x6F, 0xDE}};
    int phone = b.connectModule(MODULE_PHONE);
    for (const auto &magic : bad_magic) {
        // A new connection for each round, since the broker closes the one that sent the bad
        // header. That it succeeds also shows the slot is free again.
        int voip = b.connectModule(MODULE_VOIP);
        ASSERT_GE(voip, 0);
        // The header claims module 6 as its sender; the notice still goes to this connection.
        auto bytes = phone_test::busFrameBytes(MODULE_PHONE, MODULE_PHONE, {0x23});
        bytes[0] = magic[0];
        bytes[1] = magic[1];
        ASSERT_TRUE(phone_test::sendAll(voip, bytes));
        BusFrame f;
        ASSERT_TRUE(recvFrame(voip, &f));
        EXPECT_EQ(MODULE_BROKER, f.src);
        EXPECT_EQ(MODULE_VOIP, f.dst);
        EXPECT_EQ(0u, f.seq);
        EXPECT_EQ(std::vector<uint8_t>({eBrokerError, BROKER_ERR_BAD_HEADER, 0}), f.payload);
        EXPECT_TRUE(phone_test::closedWithin(voip));
        // Module 6 is named as source and destination in the spoilt header, yet must get neither
        // the frame nor the notice.
        EXPECT_TRUE(phone_test::quietFor(phone, 50));
    }
    EXPECT_TRUE(b.waitOut("VOIP module check_message_header: failed\n"));
    EXPECT_GE(b.connectModule(MODULE_VOIP), 0) << "the slot takes a new client at once";
}

TEST_F(BrokerRelay, ErrorNoticesAndSilentDrops)
{
    int voip = b.connectModule(MODULE_VOIP);
    // One frame from module 5 with its expected answer and trace. Traces print ids in decimal, so
    // 0x90 appears as 144. 0x10 is the first number above the module ids. The two leave requests
    // are for groups the module never joined; they are traced as deletions all the same and get no
    // answer.
    struct row {
        uint8_t dst;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> notice; /* empty: no answer */
        std::string log;
    } rows[] = {
        {0x20, {0x30}, {eBrokerError, BROKER_ERR_UNKNOWN_DST, 0x20}, "Unknown destination ID: 32\n"},
        {0x7F, {0x30}, {eBrokerError, BROKER_ERR_UNKNOWN_DST, 0x7F}, "Unknown destination ID: 127\n"},
        {0x10, {0x30}, {eBrokerError, BROKER_ERR_UNKNOWN_DST, 0x10}, "Unknown destination ID: 16\n"},
        {0, {eGroupRegister, 0x90}, {eBrokerError, BROKER_ERR_UNKNOWN_GROUP, 0x90},
         "Incorrect group ID: 144 to register, src: 5\n"},
        {0, {eGroupRegister, 0x10}, {}, ""},
        {0, {eGroupUnregister, 0x81}, {}, "INIT: module_id 5 was deleted from group 129\n"},
        {0, {eGroupUnregister, 0x90}, {}, "INIT: module_id 5 was deleted from group 144\n"},
        {0, {eGroupRegister}, {}, ""},
        {0, {0x55, 0x81}, {}, "INIT: Unknow type of message from module_id 5\n"},
        {0x90, {0x30}, {}, ""},
    };
    // Each request has a different non-zero number, while a notice must carry 0: it is not matched
    // to its request by sequence number.
    uint32_t seq = 100;
    for (const row &r : rows) {
        ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, r.dst, r.payload, ++seq));
        if (r.notice.empty()) {
            // A wrongly sent answer is caught in its own row here and cannot be taken for the
            // notice of the next one.
            EXPECT_TRUE(phone_test::quietFor(voip)) << int(r.dst) << " cmd " << int(r.payload[0]);
        } else {
            BusFrame f;
            ASSERT_TRUE(recvFrame(voip, &f)) << int(r.dst);
            EXPECT_EQ(MODULE_BROKER, f.src);
            EXPECT_EQ(MODULE_VOIP, f.dst);
            EXPECT_EQ(3u, f.len);
            EXPECT_EQ(0u, f.seq);
            EXPECT_EQ(r.notice, f.payload) << int(r.dst);
        }
        if (!r.log.empty()) {
            EXPECT_TRUE(b.waitOut(r.log)) << r.log;
        }
    }
}

TEST_F(BrokerRelay, GroupDeliveryFollowsJoinOrder)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    int media = b.connectModule(MODULE_MEDIA);
    int tr069 = b.connectModule(MODULE_TR069);
    ASSERT_EQ(0, join(voip, MODULE_VOIP, 0x81, 11));
    ASSERT_EQ(0, join(phone, MODULE_PHONE, 0x81, 12));
    // A second join by the same module is acknowledged like the first; only the trace tells that
    // it was already a member.
    ASSERT_EQ(0, join(phone, MODULE_PHONE, 0x81, 13));
    EXPECT_TRUE(b.waitOut("INIT: module_id 5 was added to group 129\n"));
    EXPECT_TRUE(b.waitOut("INIT: module_id 6 has already registered in group 129\n"));

    ASSERT_TRUE(sendFrame(tr069, MODULE_TR069, 0x81, {0x50, 7}, 77));
    for (auto [fd, id] : {std::pair{voip, MODULE_VOIP}, std::pair{phone, MODULE_PHONE}}) {
        BusFrame f;
        ASSERT_TRUE(recvFrame(fd, &f)) << id;
        EXPECT_EQ(MODULE_TR069, f.src);
        EXPECT_EQ(id, f.dst) << "each member is named as the destination";
        EXPECT_EQ(77u, f.seq);
        EXPECT_EQ(std::vector<uint8_t>({0x50, 7}), f.payload);
    }
    // Waits for the trace of the last member, so the lines of both deliveries are in the text when
    // their positions are compared. The numbers are member and sender: 6 is the phone, 11 the
    // sending module.
    ASSERT_TRUE(b.waitOut("GROUP SEND TX[6:11]\n"));
    std::string out = b.out();
    // A missing first line also fails here, as find then returns the largest possible position.
    EXPECT_LT(out.find("GROUP SEND TX[5:11]\n"), out.find("GROUP SEND TX[6:11]\n"));
    EXPECT_TRUE(phone_test::quietFor(media, 50));
    EXPECT_TRUE(phone_test::quietFor(tr069, 50)) << "a sender that is no member gets no copy";

    // Members 5, 6, 7; when 5 leaves, 7 takes its place ahead of 6.
    ASSERT_EQ(0, join(media, MODULE_MEDIA, 0x81));
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_BROKER, {eGroupUnregister, 0x81}));
    // Leaving has no acknowledgement. The request is served on the broker's main thread while
    // relay threads go on routing, so without this wait the next group frame could still find
    // module 5 in the list.
    ASSERT_TRUE(b.waitOut("INIT: module_id 5 was deleted from group 129\n"));
    ASSERT_TRUE(sendFrame(tr069, MODULE_TR069, 0x81, {0x51}, 78));
    BusFrame f;
    ASSERT_TRUE(recvFrame(media, &f));
    ASSERT_TRUE(recvFrame(phone, &f));
    EXPECT_TRUE(phone_test::quietFor(voip));
    ASSERT_TRUE(b.waitOut("GROUP SEND TX[6:11]\n", 1000));
    out = b.out();
    // Module 7 joined after the first delivery, so its first trace marks the second one. The
    // search for module 6 has to start from there, because the earlier delivery left the same line
    // further up.
    size_t second_round = out.find("GROUP SEND TX[7:11]\n");
    EXPECT_LT(second_round, out.find("GROUP SEND TX[6:11]\n", second_round));

    // A member that sends to its own group gets its copy too; memberships outlive connections.
    ASSERT_TRUE(sendFrame(phone, MODULE_PHONE, 0x81, {0x52}));
    ASSERT_TRUE(recvFrame(phone, &f));
    EXPECT_EQ(MODULE_PHONE, f.dst);
    ASSERT_TRUE(recvFrame(media, &f));
}

TEST_F(BrokerRelay, SecondClientWaitsForTheFirst)
{
    int first = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    // Connected raw: connectModule waits for an echo, which cannot come while the slot still
    // serves its first client.
    int second = b.connectRaw(MODULE_VOIP);
    ASSERT_GE(second, 0);
    // Sent before the first client's frame but numbered 2, so the order of arrival shows whose
    // connection was served.
    ASSERT_TRUE(sendFrame(second, MODULE_VOIP, MODULE_PHONE, {0x60}, 2));
    EXPECT_TRUE(phone_test::quietFor(phone, 300)) << "the second client is not served yet";
    ASSERT_TRUE(sendFrame(first, MODULE_VOIP, MODULE_PHONE, {0x61}, 1));
    BusFrame f;
    ASSERT_TRUE(recvFrame(phone, &f));
    EXPECT_EQ(1u, f.seq);

    // Closing the first connection frees the slot. The second one's frame has been waiting in its
    // socket and needs no resending.
    close(first);
    ASSERT_TRUE(recvFrame(phone, &f)) << "accepted from the backlog once the first has gone";
    EXPECT_EQ(2u, f.seq);
    EXPECT_EQ(MODULE_VOIP, f.src);
}

TEST_F(BrokerRelay, SourceIsTheConnectionNotTheHeader)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    int media = b.connectModule(MODULE_MEDIA);
    // Three kinds of false source: another module's id, a number outside the range and the
    // broker's own 0. The claimed value doubles as the sequence number.
    struct row {
        uint8_t claimed;
        std::string log;
    } rows[] = {
        {MODULE_PHONE, "VOIP module: frame claims source 6, taken as 5\n"},
        {200, "Unknown source ID: 200\n"},
        {0, "Unknown source ID: 0\n"},
    };
    for (const row &r : rows) {
        ASSERT_TRUE(sendFrame(voip, r.claimed, MODULE_MEDIA, {0x70}, r.claimed));
        BusFrame f;
        ASSERT_TRUE(recvFrame(media, &f)) << int(r.claimed);
        // All three frames are still delivered, with the source replaced by the module whose
        // socket they came in on.
        EXPECT_EQ(MODULE_VOIP, f.src) << int(r.claimed);
        EXPECT_TRUE(phone_test::quietFor(media, 50)) << "routed once";
        EXPECT_TRUE(b.waitOut(r.log)) << r.log;
    }

    // A group request in module 6's name joins the connection's own module.
    ASSERT_TRUE(sendFrame(voip, MODULE_PHONE, MODULE_BROKER, {eGroupRegister, 0x85}, 3));
    BusFrame ack;
    ASSERT_TRUE(recvFrame(voip, &ack));
    EXPECT_EQ(MODULE_VOIP, ack.dst);
    EXPECT_TRUE(phone_test::quietFor(phone, 50));
    EXPECT_TRUE(b.waitOut("INIT: module_id 5 was added to group 133\n"));
    // The copy shows who really joined: it reaches module 5, while module 6, whose name was in the
    // request, stays quiet.
    ASSERT_TRUE(sendFrame(media, MODULE_MEDIA, 0x85, {0x71}));
    BusFrame f;
    ASSERT_TRUE(recvFrame(voip, &f));
    EXPECT_TRUE(phone_test::quietFor(phone));
}

TEST_F(BrokerRelay, WriteToAPeerThatStoppedReadingRaisesSigpipeAndIsSurvived)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    // The peer takes no more bytes but keeps its connection: the broker's write breaks.
    ASSERT_EQ(0, shutdown(phone, SHUT_RD));
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_PHONE, {0x80}));
    // The text comes from the signal handler. Without a handler the default action of SIGPIPE
    // would end the broker.
    EXPECT_TRUE(b.waitOut("Receive SIGPIPE, some socket is down, check other modules\n"));
    BusFrame f;
    // A frame to itself needs only the sender's own connection, so its return proves that the
    // relay still runs.
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_VOIP, {0x81}, 8));
    ASSERT_TRUE(recvFrame(voip, &f));
    EXPECT_EQ(8u, f.seq);
}

TEST_F(BrokerRelay, TricklingReaderIsCutOffAndTheSenderGoesOn)
{
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    int media = b.connectModule(MODULE_MEDIA);
    // The phone module keeps taking a little, often enough that no single write waits long.
    std::atomic<bool> stop{false};
    // At most 16384 bytes every 250 ms is 64 KiB a second, so 8 MiB would need 128 seconds against
    // a cut-off of 5. An empty socket gives -1 and the loop goes on; 0, the end of the stream,
    // stops it.
    std::thread trickle([&] {
        uint8_t piece[16384];
        while (!stop && recv(phone, piece, sizeof piece, MSG_DONTWAIT) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    });
    // At that pace this frame would take minutes.
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_PHONE, std::vector<uint8_t>(8 << 20, 0x5A), 1));
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_MEDIA, {0x90}, 2));
    BusFrame f;
    // Results are kept in variables until the trickle thread has been joined; an assertion that
    // fails earlier would leave it running.
    bool arrived = recvFrame(media, &f, 20000);
    // The frame's deadline passes while the reader still takes a little now and then.
    bool cut = b.waitOut("Phone module: client does not take frames, connection shut down\n", 20000);
    stop = true;
    trickle.join();
    ASSERT_TRUE(arrived) << "the sender's next frame waited for the slow reader";
    EXPECT_EQ(2u, f.seq);
    EXPECT_TRUE(cut);
    // Checked after the join, so this is the only reader of the descriptor while it drains what is
    // left.
    EXPECT_TRUE(phone_test::closedWithin(phone, 5000)) << "the slow reader was cut off";
    EXPECT_GE(b.connectModule(MODULE_PHONE), 0) << "and the slot takes a new client";
}

// Each relayed frame wakes the sender's relay thread once; the receiver taking it frees space
// on its own connection, which must not wake that module's relay thread as well.
TEST(BrokerWakeUps, AFrameWakesOnlyTheRelayThreadOfItsSender)
{
    BrokerProcess b(BrokerProcess::OwnRoot);
    ASSERT_TRUE(b.start());
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    const int frames = 300;
    phone_test::ProcessSample before = phone_test::sampleProcess(b.pid());
    // The next frame is sent only after the last has arrived, so several frames cannot share one
    // wake-up and lower the count.
    for (int i = 0; i < frames; i++) {
        BusFrame f;
        ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_PHONE, {0x21}, i));
        ASSERT_TRUE(recvFrame(phone, &f));
    }
    phone_test::ProcessSample after = phone_test::sampleProcess(b.pid());
    // One sleep per frame, and some room for the main thread's inbox wait running out.
    EXPECT_LT(after.voluntary - before.voluntary, frames * 3 / 2u);
}

TEST(BrokerStalledReader, OthersExchangeWhileItIsFloodedAndItsFramesStayInOrder)
{
    // The cut-off is put far away: the stalled reader stays connected whatever the exchange
    // costs on a busy machine, and a delivery that waited on it would never end.
    BrokerProcess b{BrokerProcess::OwnRoot};
    // Level 2 keeps warnings, which the test needs to see dropped frames, and leaves out the debug
    // lines of more than a thousand deliveries.
    ASSERT_TRUE(b.start({"tracelevel=2", "traceoutput=0"}, {"LARKSPUR_SEND_TIMEOUT_S=3600"}));
    int stalled = b.connectModule(MODULE_MEDIA);
    int flooder = b.connectModule(MODULE_TR069);
    int a = b.connectModule(MODULE_VOIP);
    int peer = b.connectModule(MODULE_PHONE);
    // The stalled module is the group's first member, so each delivery meets it first.
    for (auto [fd, id] : {std::pair{stalled, MODULE_MEDIA}, std::pair{peer, MODULE_PHONE}}) {
        BusFrame ack;
        ASSERT_TRUE(sendFrame(fd, id, MODULE_BROKER, {eGroupRegister, 0x81}, 1));
        ASSERT_TRUE(recvFrame(fd, &ack)) << int(id);
    }

    // More than the stalled module's socket and queue hold.
    const int flood_frames = 192;
    // 192 frames of 65536 bytes make 12 MiB, while the broker queues at most 8 MiB for one client.
    std::thread flood([&] {
        for (int i = 0; i < flood_frames; i++)
            if (!sendFrame(flooder, MODULE_TR069, MODULE_MEDIA, std::vector<uint8_t>(65536, 0x77), i))
                return;
    });
    // A failed assertion leaves with the flood stuck: ending the broker lets it end.
    struct ender {
        BrokerProcess &b;
        std::thread &t;
        // Runs before the thread object is destroyed, which would terminate the program if it were
        // still joinable. Stopping the broker makes a blocked send fail, so the join can finish.
        // On the normal path the thread has been joined already and nothing happens.
        ~ender()
        {
            if (t.joinable()) {
                b.stop();
                t.join();
            }
        }
    } end_flood{b, flood};
    // FIONREAD tells how much is waiting without reading any of it, so the reader stays stalled.
    // The exchange must not begin before the flood has arrived, or its first rounds would prove
    // nothing.
    ASSERT_TRUE(phone_test::waitFor(
        [&] {
            int unread = 0;
            return ioctl(stalled, FIONREAD, &unread) == 0 && unread >= 65536;
        },
        20000))
        << "the flood does not reach the stalled module";

    const uint32_t rounds = 1000;
    // Each round sends one frame to the group, which is copied to the stalled module and then to
    // the peer, and one answer back. Waiting for both before the next round exposes a delay at
    // once: the limit is 10 seconds, the cut-off 3600.
    for (uint32_t i = 1; i <= rounds; i++) {
        BusFrame f;
        ASSERT_TRUE(sendFrame(a, MODULE_VOIP, 0x81, {0x31}, i));
        ASSERT_TRUE(recvFrame(peer, &f, 10000)) << "round " << i << " waited on the stalled module";
        ASSERT_EQ(i, f.seq);
        ASSERT_TRUE(sendFrame(peer, MODULE_PHONE, MODULE_VOIP, {0x32}, i));
        ASSERT_TRUE(recvFrame(a, &f, 10000)) << "round " << i;
        ASSERT_EQ(i, f.seq);
    }
    // After this all frames of both senders have been handed over, so the reading below has a
    // definite last number for each.
    flood.join();
    EXPECT_TRUE(b.waitOut("Media module: queue full, oldest frame dropped\n", 10000));
    EXPECT_EQ(std::string::npos, b.out().find("Media module: client does not take frames"))
        << "the stalled module was cut off during the exchange";

    // Now it reads: whole frames, each sender's in the order sent, the oldest dropped and the
    // newest of both senders kept.
    const uint32_t last_flood = flood_frames - 1;
    uint32_t got = 0;
    std::map<uint8_t, uint32_t> next_seq;
    // The map gives 0 for a sender not seen yet. The loop ends when both last frames have been
    // read, at 192 for the flood and 1001 for the group copies, so losing either newest frame
    // fails by time-out.
    while (next_seq[MODULE_TR069] <= last_flood || next_seq[MODULE_VOIP] <= rounds) {
        BusFrame f;
        ASSERT_TRUE(recvFrame(stalled, &f, 10000))
            << "flood at " << next_seq[MODULE_TR069] << ", group copies at " << next_seq[MODULE_VOIP];
        ASSERT_EQ(MODULE_MEDIA, f.dst);
        ASSERT_TRUE(f.src == MODULE_TR069 || f.src == MODULE_VOIP) << int(f.src);
        ASSERT_EQ(f.src == MODULE_TR069 ? 65536u : 1u, f.len);
        // Gaps are allowed, since old frames are dropped; a repeated or earlier number is not.
        ASSERT_GE(f.seq, next_seq[f.src]) << "out of order from " << int(f.src);
        next_seq[f.src] = f.seq + 1;
        got++;
    }
    // 192 + 1000 = 1192 frames were sent to this module; fewer must arrive.
    EXPECT_LT(got, flood_frames + rounds) << "nothing was dropped";
    EXPECT_TRUE(phone_test::quietFor(stalled));
}

TEST_F(BrokerRelay, FrameTheBrokerCannotPoolIsDropped)
{
    int voip = b.connectModule(MODULE_VOIP);
    ASSERT_TRUE(sendFrame(voip, MODULE_VOIP, MODULE_BROKER, std::vector<uint8_t>(200000, 0)));
    EXPECT_TRUE(b.waitOut("2B: malloc failed\n"));
    // The join is read correctly only if the refused payload was consumed to its last byte.
    ASSERT_EQ(0, join(voip, MODULE_VOIP, 0x84, 4)) << "the stream stays in step";
}

TEST(BrokerOutOfMemory, UnbufferablePayloadIsDrained)
{
#ifdef LARKSPUR_NO_ALLOC_PRELOAD
    GTEST_SKIP() << "allocation failures cannot be provoked in a sanitizer build";
#endif
    BrokerProcess b{BrokerProcess::OwnRoot};
    // The preloaded library is given a limit of 1500000 bytes, which the 2000000-byte payload
    // exceeds.
    ASSERT_TRUE(b.start({"tracelevel=4", "traceoutput=0"},
                        {std::string("LD_PRELOAD=") + FAIL_ALLOC_PRELOAD,
                         "LARKSPUR_TEST_ALLOC_LIMIT=1500000"}));
    int voip = b.connectModule(MODULE_VOIP);
    int phone = b.connectModule(MODULE_PHONE);
    // The limit leaves room for the 1 MiB pool arena. The payload holds what would pass for a frame if it were read as a header.
    std::vector<uint8_t> payload(2000000, 0);
    // A complete frame is placed at the start of the payload. If the broker went on reading right
    // after the outer header, it would relay this one with sequence number 66; the test requires 2
    // to arrive first.
    auto inner = phone_test::busFrameBytes(MODULE_VOIP, MODULE_PHONE, {0x66}, 66);
    std::copy(inner.begin(), inner.end(), payload.begin());
    // Sent from a second thread, because a payload of this size does not fit in the socket and the
    // send waits until the broker has drained it.
    std::thread writer([&] {
        sendFrame(voip, MODULE_VOIP, MODULE_PHONE, payload, 1);
        sendFrame(voip, MODULE_VOIP, MODULE_PHONE, {0x67}, 2);
    });
    BusFrame f;
    bool got = recvFrame(phone, &f, 5000);
    writer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(2u, f.seq);
    EXPECT_EQ(std::vector<uint8_t>({0x67}), f.payload);
    EXPECT_TRUE(b.waitOut("Allocation payload error!\n"));
}

}  // namespace
