// Golden payloads of every command the program sends to the UI program, the media engine,
// the network daemon and the auto-provisioning program.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "links/init_messages_for_quillon.h"
#include "links_test_util.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Command byte and leading bytes, then zeros up to the total length.
bytes frame(std::initializer_list<int> head, size_t total)
{
    // The fill loop does not check bounds, so total must be at least the length of head. Each byte
    // the head leaves out stays zero, which is how padding and empty fields in the expected frames
    // are written.
    bytes b(total, 0);
    size_t i = 0;
    for (int v : head)
        b[i++] = (uint8_t)v;
    return b;
}

// Takes the buffer by value and hands back the changed copy, so calls can be chained to fill
// several fields. The closing NUL is not written: the zeros from frame() end the string. Text
// running past the buffer makes at() throw, so a wrong offset fails loudly instead of corrupting
// memory.
bytes text_at(bytes b, size_t offset, const char *text)
{
    for (size_t i = 0; text[i]; i++)
        b.at(offset + i) = (uint8_t)text[i];
    return b;
}

// One row of the table: send is run on its own between two capture_take() calls, and expected is
// the whole payload with the command byte first, compared byte for byte together with its length.
struct golden_case {
    const char *name;
    std::function<void()> send;
    uint8_t dst;
    bytes expected;
};

// Capturing begins before each test, and the send hook is cleared afterwards so that it does not
// stay installed for other tests in the same program.
class LinksMessages : public ::testing::Test {
protected:
    void SetUp() override { capture_start(); }
    void TearDown() override { module_set_send_hook(nullptr); }
};

TEST_F(LinksMessages, GoldenPayloads)
{
    // The number 0x1234 is sent low byte first, as 0x34, 0x12. The three texts start at 5, 133 and
    // 261, so each has 128 bytes, and 261 + 128 gives the total of 389.
    bytes credential = frame({87, 0x34, 0x12, 0, 0}, 389);
    credential = text_at(credential, 5, "Alice");
    credential = text_at(credential, 133, "201");
    credential = text_at(credential, 261, "pbx.example");

    // Three 128-byte texts from offset 1 end at 385, where a 4-byte length follows, and the
    // message text starts at 389. The case passes the 4 bytes "a\r\nb" but expects length 2 and
    // "ab": the line break is dropped and the length counts what is left. One zero byte after the
    // text makes 392.
    bytes sip_message = frame({109}, 392);
    sip_message = text_at(sip_message, 1, "201");
    sip_message = text_at(sip_message, 129, "Bob");
    sip_message = text_at(sip_message, 257, "100");
    sip_message[385] = 2;
    sip_message[389] = 'a';
    sip_message[390] = 'b';

    // The call number travels as decimal digits, not as a binary integer, in a frame that keeps
    // its 15 bytes however short the number is.
    bytes stop_rtp = frame({128}, 15);
    stop_rtp = text_at(stop_rtp, 1, "123456");

    // Integers in these frames are little-endian: 404 is 0x0194 and appears as 0x94, 0x01, and 488
    // as 0xE8, 0x01. A -1 fills its field with 0xFF, and the field width differs by command: two
    // bytes in 119, four in 161.
    const golden_case cases[] = {
        {"87 eChangeCredential", [] { sendPrivacyUpdate(0x1234, "Alice", "201", "pbx.example"); }, 6, credential},
        {"88 eNotifyRegStatus", [] { sendNotifyRegStatus(); }, 6, {88, 0}},
        {"89 eCallRinging without SDP", [] { sendCallRinging(5, 1); }, 6, {89, 5, 0, 0, 0, 1}},
        {"89 eCallRinging with SDP", [] { sendCallRinging(5, 0); }, 6, {89, 5, 0, 0, 0, 0}},
        {"90 eCallTalking", [] { sendCallTalking(0x01020304); }, 6, {90, 4, 3, 2, 1}},
        {"92 eCallEnd", [] { sendCallEnd(7, 101); }, 6, {92, 7, 0, 0, 0, 101, 0, 0, 0}},
        {"92 eCallEnd without history", [] { sendCallEnd(7, -1); }, 6, {92, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"93 eCallInternalError", [] { sendCallInternalError(8, 0); }, 6, {93, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"95 eCallInvite", [] { sendCallInvite(1, 9, 0, 1, 3, 1); }, 6, {95, 9, 0, 0, 0, 1, 1, 3, 0, 0, 0, 1}},
        {"96 eCallSendInvite", [] { sendCallInvite(0, 9, 1, 0, 0, 0); }, 6, {96, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"97 eCallTrying", [] { sendCallTrying(10); }, 6, {97, 10, 0, 0, 0}},
        {"102 eNotifyResponse", [] { sendNotifyResponse(404, 11); }, 6, {102, 11, 0, 0, 0, 0x94, 0x01, 0, 0}},
        {"106 eResponseGenerateDTMF", [] { sendResponseGenerateDTMF(); }, 6, {106}},
        {"109 eReceiveSIPMessage", [] { sendReceiveSIPMessage("201", "Bob", "100", "a\r\nb", 4); }, 6, sip_message},
        {"113 eSIPMessageReply", [] { sendMessageReply(202); }, 6, {113, 202, 0, 0, 0}},
        {"114 eMaxNumberOfCalls", [] { sendMaxNumberOfCalls(); }, 6, {114}},
        {"117 eNotifyVoiceMail", [] {
             // After the command and the 2 come five 4-byte fields, 2 + 5 * 4 = 22 bytes. The
             // first is 1 for "yes", the next two are 2 and 8 from "2/8", and the last two are
             // zero, like the counts in brackets.
             const char body[] = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/0)\r\n";
             sendNotifyVoiceMail(2, body, strlen(body));
         }, 6, frame({117, 2, 1, 0, 0, 0, 2, 0, 0, 0, 8}, 22)},
        {"117 without Messages-Waiting", [] {
             // With no Messages-Waiting line the frame is still sent: its first field stays 0
             // while the count 3 is taken from the Voice-Message line.
             const char body[] = "Voice-Message: 3/0\r\n";
             sendNotifyVoiceMail(0, body, strlen(body));
         }, 6, frame({117, 0, 0, 0, 0, 0, 3}, 22)},
        {"119 eNotifyBLF", [] { sendNotifyBLF(-1); }, 6, {119, 0xFF, 0xFF}},
        {"121 eCallState holded", [] { sendCallState(0x0A0B, "holded"); }, 6, {121, 0x0B, 0x0A, 0, 0, 4, 0}},
        {"121 eCallState canceled", [] { sendCallState(1, "canceled"); }, 6, {121, 1, 0, 0, 0, 6, 0}},
        {"139 eCallAutoAnswer", [] { sendCallAutoAnswer(12, 3, 1); }, 6, {139, 12, 0, 0, 0, 3, 1}},
        {"140 eCallHold", [] { sendCallHold(13); }, 6, {140, 13, 0, 0, 0}},
        {"151 eCallForwarded", [] { sendCallForwarded(4); }, 6, {151, 4, 0}},
        {"152 eCallDND", [] { sendCallDND(5); }, 6, {152, 5, 0}},
        {"158 eCommandResponse", [] { sendCommandResponse(3, 488, 14); }, 6, {158, 3, 0, 0xE8, 0x01, 14, 0, 0, 0}},
        {"161 eNotifyDialog all", [] { sendNotifyDialog(-1, 0); }, 6, {161, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"161 eNotifyDialog row", [] { sendNotifyDialog(3, 5); }, 6, {161, 3, 0, 0, 0, 5}},
        {"74 eGetNetworkConnectionStatus", [] { sendGetNetworkConnectionStatus(); }, 4, {74, 0}},
        {"128 eStopRTP", [] { sendStopRTP(123456); }, 7, stop_rtp},
        {"130 ePlayTone", [] { sendPlayTone(1); }, 7, {130, 1, 0}},
        {"131 ePlayDTMF flash", [] { sendPlayDTMF(16); }, 7, {131, 16, 0}},
        {"131 ePlayDTMF empty", [] { sendPlayDTMF(255); }, 7, {131, 255, 0}},
        {"132 eStopTone", [] { sendStopTone(); }, 7, {132, 0}},
        {"150 eLocalConference join", [] { sendLocalConference(0, 0x10, 0x11, 9); }, 7,
         frame({150, 0, 0x10, 0, 0, 0, 0x11}, 16)},
        {"150 eLocalConference hold", [] { sendLocalConference(2, 0x10, 0x11, 1); }, 7,
         frame({150, 2, 0x10, 0, 0, 0, 0x11, 0, 0, 0, 1}, 16)},
        {"150 eLocalConference sub-command 3", [] { sendLocalConference(3, 0x10, 0x11, 1); }, 7, frame({150, 3}, 16)},
        {"149 eCheckSync reboot", [] { sendCheckSync(1, 1, 1); }, 13, {149, 1, 1, 1, 0}},
        {"149 eCheckSync no reboot", [] { sendCheckSync(1, 0, 0); }, 13, {149, 1, 0, 0, 0}},
    };
    for (const golden_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Throws away anything captured earlier, so the count below belongs to this row alone.
        capture_take();
        c.send();
        std::vector<sent_frame> frames = capture_take();
        // Has to be an ASSERT, because frames[0] is read next. A failure here ends the whole test,
        // so the rows after it are not run.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].dst, c.dst);
        EXPECT_EQ(frames[0].payload, c.expected);
    }
}

TEST_F(LinksMessages, NothingSentForRefusedInput)
{
    // A value that is neither "yes" nor absent is refused outright, unlike a body without the
    // line, which still produces a frame in the golden table.
    const char *maybe = "Messages-Waiting: maybe\r\n";
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"tone 5", [] { sendPlayTone(5); }},
        {"tone -1", [] { sendPlayTone(-1); }},
        {"waiting maybe", [maybe] { sendNotifyVoiceMail(0, maybe, strlen(maybe)); }},
        {"missing body", [] { sendNotifyVoiceMail(0, nullptr, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        c.second();
        EXPECT_TRUE(capture_take().empty());
    }
}

TEST_F(LinksMessages, BlfQueueSendsItsEntriesAndResets)
{
    static blf_update_queue queue;
    // The queue is static and would keep its contents if the test were repeated in one process, so
    // it is cleared before filling.
    memset(&queue, 0, sizeof queue);
    for (int i = 0; i < BLF_UPDATE_QUEUE_MAX; i++)
        ASSERT_EQ(blf_update_queue_append(&queue, 1000 + i, 1, 5), 0);
    // The loop has filled the queue to its limit; one more entry must be turned away with -1, and
    // the count checked below shows that it did not get in.
    EXPECT_EQ(blf_update_queue_append(&queue, 1, 1, 1), -1);
    // Byte 1 of the queue's data goes out as byte 1 of the frame, and sending sets it back to 0.
    queue.data[1] = 1;
    sendNotifyBLFs(&queue);
    std::vector<sent_frame> frames = capture_take();
    ASSERT_EQ(frames.size(), 1u);
    const bytes &p = frames[0].payload;
    // A 4-byte header plus 512 entries of 6 bytes gives 4 + 3072 = 3076.
    ASSERT_EQ(p.size(), 3076u);
    EXPECT_EQ(p[0], 120);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2] | (p[3] << 8), 512);
    // The first entry follows the header: 1000 is 0x3E8, so E8 03 00 00, then the two single-byte
    // values 1 and 5.
    EXPECT_EQ(bytes(p.begin() + 4, p.begin() + 10), bytes({0xE8, 0x03, 0, 0, 1, 5}));
    EXPECT_EQ(blf_update_queue_count(&queue), 0);
    EXPECT_EQ(queue.data[1], 0);

    // An empty queue is the 4-byte header only.
    sendNotifyBLFs(&queue);
    frames = capture_take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, bytes({120, 0, 0, 0}));
}

TEST_F(LinksMessages, StartRtpIdText)
{
    // eStartRTP carries only the digits and their NUL; the RTP row write needs the database,
    // which the database tests cover, so only the stop path is exercised here.
    rtp_params media;
    memset(&media, 0, sizeof media);
    media.call_id = 7;
    EXPECT_EQ(sendStartRTP(&media, 0), 0); // neither direction: eStopRTP instead
    media.send = media.receive = 1;
    // Both directions are on now, yet the second argument 2 alone still turns the start into a
    // stop. Both calls return 0, so only the captured frames show which command was sent.
    EXPECT_EQ(sendStartRTP(&media, 2), 0); // held
    std::vector<sent_frame> frames = capture_take();
    ASSERT_EQ(frames.size(), 2u);
    for (const sent_frame &f : frames)
        EXPECT_EQ(f.payload, text_at(frame({128}, 15), 1, "7"));
}

TEST(LinksIncoming, NetworkStatusNeedsItsWholeLength)
{
    // The command byte is followed by a 32-byte name and two 4-byte integers at 33 and 37, 41
    // bytes together. The initialiser zeroes the rest, which ends the name after "eth0".
    uint8_t payload[41] = {75};
    memcpy(payload + 1, "eth0", 4);
    payload[33] = 1;
    payload[37] = 1;
    network_connection_status st;
    ASSERT_EQ(parse_network_connection_status(payload, 41, &st), 0);
    EXPECT_STREQ(st.iface, "eth0");
    EXPECT_EQ(st.status, 1);
    EXPECT_EQ(st.link, 1);
    // One byte short would cut the last integer, so the parser refuses the message instead of
    // reading a partial value.
    EXPECT_EQ(parse_network_connection_status(payload, 40, &st), -1);
    // 74 is the command byte of the request sent the other way; even at full length it must not be
    // taken for the answer, 75.
    payload[0] = 74;
    EXPECT_EQ(parse_network_connection_status(payload, 41, &st), -1);
}

} // namespace
