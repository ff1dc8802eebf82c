// The module line's codec: both checksums against their published check values, the
// receiver's state machine fed chunk by chunk (frames built by the simulator's own encoder),
// the TLV iteration, and the receive loop's inter-packet timeout over a real socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>

#include <cstring>
#include <string>
#include <vector>

#include "console/Crc.h"
#include "console/ExtDataPolling.h"
#include "console/Frame.h"
#include "sim_frame.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace ExtConsole;
using consolesim::Bytes;
using consolesim::Tlv;

namespace {

// Tests the frame codec from the bottom up: the checksums, then the receiver's state machine, then
// the receive loop in a thread of its own. A Receiver takes bytes directly through feed() and
// records the TLVs of the frames that come out, so these cases need neither a line nor a clock.
// The simulator's encoder builds the frames, which checks the phone's code against a second
// implementation. Damaged input is often followed by a whole frame, to show that reception goes
// on.
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct Seen {
    int address;
    std::vector<Tlv> tlvs;
};

// A receiver whose dispatcher records every frame's TLVs as the console would iterate them.
class Receiver {
public:
    // The read callback delivers nothing, as feed() bypasses the loop. The dispatcher captures
    // this, so a Receiver must stay where it was built.
    Receiver()
        : polling([](uint8_t *, int) { return 0; },
                  [this](const ReceivedFrame &view) {
                      // Iteration needs a frame it can change, and the view is const.
                      ReceivedFrame frame = view;
                      Seen seen{frame.address(), {}};
                      PacketHandle tlv;
                      for (bool more = frame.firstTlv(tlv); more; more = frame.nextTlv(tlv)) {
                          // Values are copied out, as the record outlives the buffer the frame was
                          // read from.
                          Tlv t{tlv.num, tlv.cmd, tlv.op, Bytes(tlv.value.begin(), tlv.value.end())};
                          seen.tlvs.push_back(t);
                      }
                      frames.push_back(seen);
                  })
    {
    }
    // In chunks of at most 512 bytes, as the loop reads them.
    void feed(const Bytes &bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += ExtDataPolling::kChunk) {
            const size_t n = std::min<size_t>(ExtDataPolling::kChunk, bytes.size() - at);
            polling.feed(bytes.data() + at, static_cast<int>(n));
        }
    }
    int good() const
    {
        int g = 0;
        polling.statistics(&g, nullptr);
        return g;
    }
    int bad() const
    {
        int b = 0;
        polling.statistics(nullptr, &b);
        return b;
    }

    ExtDataPolling polling;
    std::vector<Seen> frames;
};

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A header with a correct CRC-8 but the given length field.
Bytes headerWithLength(int length)
{
    // Length goes low byte first: 5123 is 0x1403 and becomes 03 14. The right CRC-8 leaves the
    // length as the only reason to refuse the header.
    Bytes h{0xA0, 0xA0, 0xA0, 0xA0, 1, static_cast<uint8_t>(length & 0xff), static_cast<uint8_t>(length >> 8)};
    h.push_back(consolesim::crc8(h.data(), h.size()));
    return h;
}

Bytes frame(int address, const Bytes &payload)
{
    return consolesim::encodeFrame(address, payload);
}

Bytes answer(uint8_t num, uint8_t op, const std::string &value = "")
{
    return consolesim::singlePayload(Tlv{num, 0, op, Bytes(value.begin(), value.end())});
}

}  // namespace

TEST(ConsoleFrames, ChecksumsMatchThePublishedCheckValues)
{
    // The digits 1 to 9 are the customary input for CRC check values: 0xF4 for polynomial 0x07
    // from 0, 0x29B1 for CCITT from 0xFFFF.
    EXPECT_EQ(0xF4, crc8(0, kDigits, sizeof kDigits));
    EXPECT_EQ(0x29B1, crc16(kDigits, sizeof kDigits));
    uint16_t acc = 0xFFFF;
    for (uint8_t d : kDigits)
        crc16Update(acc, &d, 1);
    EXPECT_EQ(0x29B1, acc) << "byte by byte gives the one-shot value";
    // A null pointer gives 0xFF even with a length of 3, while CRC-16 over no bytes gives back its
    // start value.
    EXPECT_EQ(0xFF, crc8(0, nullptr, 3));
    EXPECT_EQ(0xFFFF, crc16(nullptr, 0));
    EXPECT_EQ(0xF4, consolesim::crc8(kDigits, sizeof kDigits));
    EXPECT_EQ(0x29B1, consolesim::crc16(kDigits, sizeof kDigits));

    // The length is given because a zero byte in the middle would end a plain C string.
    const QByteArray built = buildFrame(3, QByteArray("\x01\x00\x01", 3));
    const auto *p = reinterpret_cast<const uint8_t *>(built.constData());
    EXPECT_EQ(0, crc8(0, p, 8)) << "a header checks to 0 over its eight bytes";
    EXPECT_EQ(frame(3, Bytes{1, 0, 1}), Bytes(p, p + built.size())) << "both encoders agree";
}

TEST(ConsoleFrames, ReceiverTakesWhatIsWholeAndCountsWhatIsNot)
{
    const Bytes echo = frame(2, answer(7, 0x83, "hi"));
    Bytes badCrc = frame(1, answer(1, 0x81));
    badCrc.back() ^= 0xff;
    // A container whose second sub-TLV claims more bytes than are left.
    Bytes overrun = consolesim::containerPayload({Tlv{4, 0, 0x83, {'a'}}, Tlv{5, 4, 1, {'b', 'c'}}});
    // The last seven bytes are 5, 4, 1, the length as 2 and 0, then b and c. Fourth from the end
    // is the length's low byte, which now claims 9 with 2 left.
    overrun[overrun.size() - 4] = 9;
    // The length field counts the payload and its two CRC bytes: an empty value is 3 + 2 = 5, the
    // largest 3 + 5117 + 2 = 5122. A sub-TLV needs a header of 5 bytes, so the 4 bytes in the
    // container of length 9 yield none.
    const struct Case {
        const char *what;
        Bytes bytes;
        std::vector<std::vector<int>> frames;  // per frame: address, then NUM, CMD, OP, value size per TLV
        int good;
        // A refused length or a wrong payload CRC counts here; skipped garbage and a broken
        // sub-TLV do not.
        int bad;
    } cases[] = {
        {"length 5: an empty value", frame(1, answer(9, 0x81)), {{1, 9, 0, 0x81, 0}}, 1, 0},
        {"container of length 9: nothing", frame(1, Bytes{0, 5, 0, 1, 2, 3, 4}), {{1}}, 1, 0},
        {"container of length 10: one empty sub-TLV", frame(1, Bytes{0, 5, 0, 6, 4, 2, 0, 0}), {{1, 6, 4, 2, 0}}, 1, 0},
        {"container in order",
         frame(3, consolesim::containerPayload({Tlv{1, 0, 0x84, Bytes(56, 1)}, Tlv{2, 4, 3, {}}})),
         {{3, 1, 0, 0x84, 56, 2, 4, 3, 0}},
         1,
         0},
        {"garbage and three A0 skipped", Bytes{1, 2, 0xA0, 0xA0, 0xA0, 7} + echo, {{2, 7, 0, 0x83, 2}}, 1, 0},
        {"two frames in one chunk", echo + frame(5, answer(8, 0x84)), {{2, 7, 0, 0x83, 2}, {5, 8, 0, 0x84, 0}}, 2, 0},
        {"length 4 refused, next frame taken", headerWithLength(4) + echo, {{2, 7, 0, 0x83, 2}}, 1, 1},
        {"length 5123 refused, next frame taken", headerWithLength(5123) + echo, {{2, 7, 0, 0x83, 2}}, 1, 1},
        {"payload CRC wrong", badCrc + echo, {{2, 7, 0, 0x83, 2}}, 1, 1},
        {"sub-TLV past the payload drops the rest", frame(1, overrun), {{1, 4, 0, 0x83, 1}}, 1, 0},
        {"largest payload", frame(6, consolesim::singlePayload(Tlv{1, 3, 0x82, Bytes(5117, 0x5a)})), {{6, 1, 3, 0x82, 5117}}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Receiver r;
        r.feed(c.bytes);
        EXPECT_EQ(c.good, r.good());
        EXPECT_EQ(c.bad, r.bad());
        ASSERT_EQ(c.frames.size(), r.frames.size());
        for (size_t i = 0; i < c.frames.size(); i++) {
            std::vector<int> got{r.frames[i].address};
            for (const Tlv &t : r.frames[i].tlvs)
                got.insert(got.end(), {t.num, t.cmd, t.op, static_cast<int>(t.value.size())});
            EXPECT_EQ(c.frames[i], got) << "frame " << i;
        }
    }
}

TEST(ConsoleFrames, ChunkOverFiveHundredTwelveBytesIsRefusedWhole)
{
    phone_test::LogCapture log;
    Receiver r;
    Bytes chunk = frame(1, answer(1, 0x81)) + Bytes(600, 0);
    // Calls the receiver directly, as Receiver::feed() would split the chunk. The 13 bytes at its
    // start are a whole frame, which would come out if any part of the chunk were used.
    r.polling.feed(chunk.data(), 513);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_NE(std::string::npos, log.take().find("Check buffer size!"));
    r.feed(frame(1, answer(1, 0x81)));
    EXPECT_EQ(1u, r.frames.size()) << "the receiver goes on";
}

TEST(ConsoleFrames, InterPacketTimeoutAboveTheLimitSwitchesItOff)
{
    phone_test::LogCapture log;
    Receiver r;
    // The limit itself already counts as exceeded.
    r.polling.setInterPacketTimeout(1500);
    EXPECT_EQ(0, r.polling.interPacketTimeout());
    EXPECT_NE(std::string::npos, log.take().find("Inter packet time exceeded, set timeout to 0 ms"));
    r.polling.setInterPacketTimeout(1499);
    EXPECT_EQ(1499, r.polling.interPacketTimeout());
}

// The receive loop in its own thread over a socket pair: a frame split in two halves is
// assembled when they come 100 ms apart and dropped (bad + 1) when 600 ms apart.
TEST(ConsoleFrames, SplitFrameIsAssembledOnlyWithinTheInterPacketTimeout)
{
    for (int pauseMs : {100, 600}) {
        SCOPED_TRACE(pauseMs);
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        std::atomic<int> frames{0};
        ExtDataPolling polling(
            [fd = fds[0]](uint8_t *buffer, int max) {
                pollfd p{fd, POLLIN, 0};
                // Gives 0 after 500 ms of silence, so a gap of 100 ms passes unnoticed and one of
                // 600 ms does not.
                if (poll(&p, 1, 500) <= 0)
                    return 0;
                return static_cast<int>(read(fd, buffer, static_cast<size_t>(max)));
            },
            [&](const ReceivedFrame &) { frames++; });
        QThread thread;
        polling.moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, &polling, &ExtDataPolling::doPacketBuild);
        thread.start();

        const Bytes whole = frame(1, answer(3, 0x83, "split"));
        // Six bytes end inside the 8-byte header, right after the first length byte.
        ASSERT_EQ(6, write(fds[1], whole.data(), 6));
        usleep(pauseMs * 1000);
        ASSERT_EQ(static_cast<ssize_t>(whole.size() - 6), write(fds[1], whole.data() + 6, whole.size() - 6));
        // A later whole frame shows that the loop has handled the halves.
        ASSERT_EQ(static_cast<ssize_t>(whole.size()), write(fds[1], whole.data(), whole.size()));
        const int expected = pauseMs < 500 ? 2 : 1;
        EXPECT_TRUE(phone_test::waitFor([&] { return frames.load() == expected; }, 5000));
        // doPacketBuild() occupies the thread, so quit() alone could not end it and the
        // interruption is requested first. After wait() nothing reads the sockets or changes the
        // counters any more.
        thread.requestInterruption();
        thread.quit();
        thread.wait();
        int good = 0, bad = 0;
        polling.statistics(&good, &bad);
        EXPECT_EQ(expected, good);
        EXPECT_EQ(pauseMs < 500 ? 0 : 1, bad);
        close(fds[0]);
        close(fds[1]);
    }
}
