// Inter-task messages between two bound tasks: records, size limits, unknown and absent
// tasks, a full receiver, dropped messages, senders outside the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core_test_env.h"
#include "core/pbx_itc.h"
#include "testing/Deadline.h"

// Sends records from a "reconfig" task to a "stun" task over real sockets within one process and
// checks what the receiving side dispatches. SetUp gives the receiver a recording handler for
// every message type; a test then sends, calls receive() for one datagram and inspects the copy in
// g_seen. Handlers run inside that call, on the test's thread. Tests of dropped messages rely on
// the returned length, an empty g_seen, the log and the receiver's drop counter.
static const std::string &g_root = core_test::root();

namespace {

std::vector<std::vector<uint8_t>> g_seen;
// Atomic because a sending thread increments it while the test thread reads it.
std::atomic<int> g_pauses{0};

// The sender's pause, counted; a short real pause so that a full receiver can be read meanwhile.
void count_pause(const itc_task *)
{
    g_pauses++;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A handler is given no length, so the full ITC_MSG_MAX bytes are copied. Bytes past the record's
// own size mean nothing, and the buffer passed in must be at least that long.
void record(void *msg)
{
    const uint8_t *b = (const uint8_t *)msg;
    g_seen.emplace_back(b, b + ITC_MSG_MAX);
}

// The time is split for select(): 1500 ms becomes 1 s and 500000 us. A timeout and an error both
// give false.
bool wait_readable(int fd, int ms)
{
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(fd + 1, &rd, NULL, NULL, &tv) > 0;
}

struct ItcTest : ::testing::Test {
    itc_task from = ITC_TASK_INIT("reconfig");
    itc_task to = ITC_TASK_INIT("stun");
    std::string log;
    void SetUp() override
    {
        log = core_test::capture_log("itc.log");
        g_seen.clear();
        for (auto &h : to.handlers)
            h = record;
        ASSERT_EQ(0, itc_task_init(&from));
        ASSERT_EQ(0, itc_task_init(&to));
    }
    void TearDown() override
    {
        itc_task_close(&from);
        itc_task_close(&to);
    }
    // Receives one datagram on the destination task.
    int receive()
    {
        // A datagram that does not come within a second gives -2, so a lost message fails the size
        // comparison instead of blocking the test.
        if (!wait_readable(to.sock, 1000))
            return -2;
        return itc_receive_message(&to);
    }
};

// Zeroed first so that unset fields have known contents. The task name must fit the field, as
// strcpy() does not check.
call_address addr(const char *task, uint32_t call_id, uint8_t port)
{
    call_address a;
    memset(&a, 0, sizeof a);
    a.call_id = call_id;
    a.port = port;
    strcpy(a.task, task);
    return a;
}

}  // namespace

// Each sender's record arrives whole with its fields at their offsets.
TEST_F(ItcTest, RecordsArriveWithTheirLayout)
{
    call_address a = addr("stun", 0x1234, 3);
    struct Case {
        // The return value of send and that of receive() must both equal size; check then reads
        // fields at fixed byte offsets, so a changed record layout shows up here.
        const char *name;
        std::function<int()> send;
        int size;
        std::function<void(const uint8_t *)> check;
    };
    // Copies the bytes instead of casting the pointer, which keeps the read valid at any
    // alignment.
    auto i32 = [](const uint8_t *p, int off) { int32_t v; memcpy(&v, p + off, 4); return v; };
    const Case cases[] = {
        {"clear", [&] { return itc_send_clear_ex(&from, &a, 21, 7); }, 20,
         [&](const uint8_t *m) {
             EXPECT_EQ(msg_clear, i32(m, 0));
             EXPECT_EQ(0x1234, i32(m, 4));
             EXPECT_EQ(3, m[8]);
             EXPECT_EQ(21, i32(m, 12));
             EXPECT_EQ(7, i32(m, 16));
         }},
        {"call", [&] { return itc_send_call(&from, &a, 1, 2, "2001"); }, 1320,
         [&](const uint8_t *m) {
             EXPECT_EQ(msg_call, i32(m, 0));
             EXPECT_EQ(1, m[9]);
             EXPECT_STREQ("reconfig", (const char *)m + 16);
             EXPECT_EQ(2, m[1112]);
             EXPECT_STREQ("2001", (const char *)m + 1113);
         }},
        {"restart", [&] { return itc_send_restart(&from, "stun", 1, 0x82, 2); }, 16,
         [&](const uint8_t *m) {
             EXPECT_EQ(msg_restart, i32(m, 0));
             EXPECT_EQ(1, m[4]);
             // The mask 0x82 has bits 1 and 7 set and must arrive unchanged as a 32-bit value.
             EXPECT_EQ(0x82, i32(m, 8));
             EXPECT_EQ(2, i32(m, 12));
         }},
        {"restart_all_regs",
         [&] {
             uint8_t flags[8] = {0, 0, 1, 0, 0, 0, 0, 0};
             return itc_send_restart_all_regs(&from, "stun", flags, 1);
         },
         24,
         [&](const uint8_t *m) {
             // The flags start at offset 4, so the one set at index 2 appears at byte 6.
             EXPECT_EQ(1, m[6]);
             EXPECT_EQ(0, m[4]);
             EXPECT_EQ(1, i32(m, 20));
         }},
        {"set_rtp_port", [&] { return itc_send_set_rtp_port(&from, "stun", 2, 30001); }, 12,
         [&](const uint8_t *m) {
             EXPECT_EQ(2, i32(m, 4));
             EXPECT_EQ(30001, i32(m, 8));
         }},
        {"redirect (text kept)", [&] { return itc_send_redirect(&from, &a, "300", 5, "a%20b"); }, 400,
         [&](const uint8_t *m) {
             EXPECT_STREQ("300", (const char *)m + 9);
             EXPECT_EQ(5, i32(m, 268));
             // The escape %20 must arrive as written, not decoded to a space.
             EXPECT_STREQ("a%20b", (const char *)m + 272);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        EXPECT_EQ(c.size, c.send());
        EXPECT_EQ(c.size, receive());
        ASSERT_EQ(1u, g_seen.size());
        c.check(g_seen[0].data());
    }
}

TEST_F(ItcTest, SizeLimitsAndUnknownOrAbsentTasks)
{
    // One byte more than the limit, so that the oversized case still points at real memory.
    uint8_t big[ITC_MSG_MAX + 1] = {};
    struct Case {
        const char *what;
        const char *dst;
        size_t len;
        int expect;
    } cases[] = {
        {"empty record", "stun", 0, -1},
        {"longest record", "stun", ITC_MSG_MAX, ITC_MSG_MAX},
        {"record above the limit", "stun", ITC_MSG_MAX + 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expect, itc_send_message(&from, c.dst, big, c.len));
        // Refused records put nothing in the queue; receiving after them would just wait out the
        // timeout.
        if (c.expect > 0) {
            EXPECT_EQ(c.expect, receive());
        }
    }

    // The name "voice" is not among the known tasks, so even binding it fails.
    itc_task voice = ITC_TASK_INIT("voice");
    EXPECT_EQ(-1, itc_task_init(&voice));
    itc_task second = ITC_TASK_INIT("stun");
    EXPECT_EQ(-1, itc_task_init(&second)) << "a bound name cannot be bound twice";

    // A task nobody bound is tried a hundred times, 10 ms apart, then given up.
    g_pauses = 0;
    // The hook replaces the real pause: the hundred tries take about a tenth of a second instead
    // of a whole one, and can be counted.
    itc_set_send_pause(count_pause);
    EXPECT_EQ(-1, itc_send_tone(&from, "tone", 0, 6, 0));
    itc_set_send_pause(NULL);
    EXPECT_EQ(100, g_pauses.load());

    std::string text = phone_test::readFile(log);
    EXPECT_NE(std::string::npos, text.find("itc error: task voice not found!"));
    // A hundred refused tries must leave a single error line, not one per try.
    EXPECT_EQ(1u, phone_test::countOf(text, "application error \"Connection refused\" at itc_send_message:145"));
}

// Messages without handler, for an unready "sip" task, and the wake-up byte are dropped.
TEST_F(ItcTest, DroppedMessagesAndWakeUp)
{
    to.handlers[msg_hold] = NULL;
    call_address a = addr("stun", 1, 0);
    EXPECT_EQ(12, itc_send_hold(&from, &a));
    // The length is returned although no handler ran, so the return value alone does not show that
    // a message was handled.
    EXPECT_EQ(12, receive());
    EXPECT_TRUE(g_seen.empty());

    itc_task sip = ITC_TASK_INIT("sip");
    // With every handler installed, an empty g_seen can be put down to the missing SIP engine and
    // not to a missing handler.
    for (auto &h : sip.handlers)
        h = record;
    ASSERT_EQ(0, itc_task_init(&sip));
    EXPECT_EQ(20, itc_send_clear(&from, &(a = addr("sip", 2, 0)), 2));
    ASSERT_TRUE(wait_readable(sip.sock, 1000));
    EXPECT_EQ(20, itc_receive_message(&sip));
    EXPECT_TRUE(g_seen.empty()) << "no SIP engine: nothing dispatched on \"sip\"";
    itc_task_close(&sip);

    itc_task pbx = ITC_TASK_INIT("pbx");
    ASSERT_EQ(0, itc_task_init(&pbx));
    itc_ports_signal(&pbx);
    ASSERT_TRUE(wait_readable(pbx.sock, 1000));
    // The signal is a single byte, too short to be a record; it is read and counted as 1 without
    // being dispatched.
    EXPECT_EQ(1, itc_receive_message(&pbx));
    itc_task_close(&pbx);

    // A statistic message leaves no debug lines.
    uint8_t stat[8] = {msg_statistic};
    EXPECT_EQ(8, itc_send_message(&from, "stun", stat, sizeof stat));
    EXPECT_EQ(8, receive());

    std::string text = phone_test::readFile(log);
    EXPECT_NE(std::string::npos, text.find("ITC receive [msg_hold] at task stun - no callback"));
    EXPECT_NE(std::string::npos, text.find("sip processing completed, ignore itc msg [msg_clear]"));
    EXPECT_EQ(std::string::npos, text.find("msg_statistic"));
}

// A receiver that stops reading makes the sender wait, and nothing is lost.
TEST_F(ItcTest, FullReceiverDelaysButLosesNothing)
{
    // Must be more than the kernel queues for a receiver that does not read, or the sender would
    // not have to pause.
    const int total = 40;
    std::atomic<int> sent{0};
    g_pauses = 0;
    itc_set_send_pause(count_pause);
    std::thread sender([&] {
        call_address a = addr("stun", 0, 0);
        // The counter goes up after each send has returned, so a sender stuck on the full queue
        // keeps it below total.
        for (int i = 0; i < total; i++, sent++)
            a.call_id = (uint32_t)i, itc_send_clear(&from, &a, i);
    });
    // The sender waits on the full receiver, its records not all out.
    EXPECT_TRUE(phone_test::waitFor([&] { return g_pauses.load() > 0; }, 5000));
    EXPECT_LT(sent.load(), total);
    for (int i = 0; i < total; i++)
        ASSERT_EQ(20, receive()) << "message " << i;
    // After the join no thread can still be sending, so the pause hook can be removed and the
    // final count read.
    sender.join();
    itc_set_send_pause(NULL);
    EXPECT_EQ(total, sent.load());
    ASSERT_EQ((size_t)total, g_seen.size());
    for (int i = 0; i < total; i++) {
        int32_t cause;
        memcpy(&cause, g_seen[i].data() + 12, 4);
        // Each record carries its index as the cause at offset 12, so equality for all 40 proves
        // the order as well as the absence of losses and duplicates.
        EXPECT_EQ(i, cause);
    }
}

// Heap copies travel with the record and are the receiver's.
TEST_F(ItcTest, HeapCopiesBelongToTheReceiver)
{
    // The size 440 is that of the record with a pointer in it; the text itself stays on the heap
    // and is not part of the datagram.
    EXPECT_EQ(440, itc_send_sip_message(&from, "stun", 2, "201", "10.0.0.5", 5070, "hello", 5));
    EXPECT_EQ(440, receive());
    ASSERT_EQ(1u, g_seen.size());
    itc_sip_message_msg m;
    memcpy(&m, g_seen[0].data(), sizeof m);
    EXPECT_EQ(2, m.port);
    EXPECT_STREQ("reconfig", m.task);
    EXPECT_STREQ("201", m.user);
    EXPECT_STREQ("10.0.0.5", m.host);
    EXPECT_EQ(5070, m.host_port);
    ASSERT_EQ(5u, m.text_len);
    EXPECT_EQ(0, memcmp(m.text, "hello", 5));
    // The recording handler copied the bytes of the record without freeing the text, so the test
    // is the receiver that must release it.
    free(m.text);
}

// Another process can reach the abstract addresses: its datagrams are dropped unread, even
// records whose pointer a handler or the drop path would free.
TEST_F(ItcTest, DatagramsFromAnotherProcessAreDroppedUnread)
{
    to.handlers[msg_sip_message] = NULL; // the drop path frees the text of a record it refuses
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
    };
    // The addresses 0x10 here and 0x20 below are not valid memory: reading or freeing through them
    // would crash the test, so surviving shows they were left alone.
    itc_set_crypto_msg crypto = {msg_set_crypto, 7, (void *)0x10};
    itc_sip_message_msg sip_message;
    memset(&sip_message, 0, sizeof sip_message);
    sip_message.type = msg_sip_message;
    sip_message.text = (char *)0x20;
    sip_message.text_len = 4;
    const uint8_t *c = (const uint8_t *)&crypto, *m = (const uint8_t *)&sip_message;
    const Case cases[] = {
        {"msg_set_crypto to a handler", {c, c + sizeof crypto}},
        {"msg_sip_message without handler", {m, m + sizeof sip_message}},
        {"wake-up byte", {'1'}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child uses a plain socket instead of itc_send_message(), so the datagram differs
            // from a normal one in the process it comes from.
            int s = socket(AF_UNIX, SOCK_DGRAM, 0);
            ssize_t n = sendto(s, k.record.data(), k.record.size(), 0, (struct sockaddr *)&to.addr,
                               sizeof to.addr);
            // Leaves without running the exit handlers inherited from the test program, and
            // reports a short or failed send through its status.
            _exit(n == (ssize_t)k.record.size() ? 0 : 1);
        }
        int status = -1;
        // Once the child has exited with 0 its datagram is already queued, so receive() has
        // something to read.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_EQ(0, status);
        // A dropped datagram still returns its length; the empty g_seen and the counter below are
        // what show the drop.
        EXPECT_EQ((int)k.record.size(), receive());
    }
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(3u, to.foreign_dropped);

    // This process's own records still pass.
    call_address a = addr("stun", 9, 0);
    EXPECT_EQ(12, itc_send_hold(&from, &a));
    EXPECT_EQ(12, receive());
    EXPECT_EQ(1u, g_seen.size());
    // Unchanged at 3 while g_seen has grown to 1: the task's own process is dispatched and not
    // counted.
    EXPECT_EQ(3u, to.foreign_dropped);
    EXPECT_EQ(3u, phone_test::countOf(phone_test::readFile(log), "from another process dropped at task stun"));
}
