// The guard before the stack's SDP parser and multipart splitter, through the stack's own
// offer/answer layer. Each case runs in a child with a time and memory bound, so a body that
// gets past the guard and loops the stack's parser fails the case instead of the machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <sofia-sip/msg_header.h>
#include <sofia-sip/msg_mime.h>
#include <sofia-sip/msg_mime_protos.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/soa.h>
#include <sofia-sip/su_wait.h>

#include "sip/stack/sip_body_guard.h"

namespace {

// Runs fn in a child bounded to 5 s and 1 GB: its exit code, or 100 + the signal that ended it.
int bounded(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        rlimit as = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &as);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// 0 when the stack's offer/answer layer takes sdp as a remote offer, 1 when it refuses it.
int remote_offer(const std::string &sdp)
{
    su_init();
    su_root_t *root = su_root_create(nullptr);
    soa_session_t *soa = soa_create("default", root, nullptr);
    int rc = soa_set_remote_sdp(soa, nullptr, sdp.data(), (issize_t)sdp.size());
    return rc < 0 ? 1 : 0;
}

const std::string kHead = "v=0\r\no=- 1 1 IN IP4 10.0.0.2\r\ns=-\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n";

}  // namespace

TEST(StackBodyGuard, TheGuardIsWhatTheStackCalls)
{
    EXPECT_TRUE(sip_body_guard_installed());
}

TEST(StackBodyGuard, MediaLinesThatLoopTheStackParserAreRefusedAndValidOffersPass)
{
    const struct {
        const char *name, *media;
        int refused;
    } cases[] = {
        // The parser stalls where a format of a protocol other than RTP/AVP or RTP/SAVP
        // starts with a byte no token starts with, or on a tab left after the protocol.
        {"'@' as an image format", "m=image 4000 udptl t38 @", 1},
        {"a format starting with '@'", "m=image 4000 udptl @t38", 1},
        {"'@' as an AVPF format", "m=audio 4000 RTP/AVPF 0 @", 1},
        {"two bytes after a format", "m=image 4000 udptl t38@@", 1},
        {"a control byte as a format", "m=image 4000 udptl t38 \x01", 1},
        {"a byte above ASCII as a format", "m=image 4000 udptl t38 \xe9", 1},
        {"a tab after the protocol", "m=image 4000 udptl \t", 1},
        {"a lone slash among the formats", "m=message 4000 TCP/MSRP x //", 1},
        // Offers as peers send them.
        {"T.38", "m=image 4000 udptl t38\r\na=T38FaxVersion:0\r\na=T38MaxBitRate:14400\r\na=T38FaxRateManagement:transferredTCF", 0},
        {"audio and T.38", "m=audio 4000 RTP/AVP 0 8\r\nm=image 4002 udptl t38", 0},
        {"many codecs", "m=audio 4000 RTP/AVP 0 8 9 18 4 3 96 97 98 99 100 101 102 103 104 105 106 107 108 109 110 111 112 113 "
                        "114 115 116 117 118 119 120 121 122 123 124 125 126 127\r\na=rtpmap:96 opus/48000/2", 0},
        {"crypto lines", "m=audio 4000 RTP/SAVP 0 8 101\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                         "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:32\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 "
                         "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj", 0},
        {"video on AVPF", "m=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVPF 96 97", 0},
        {"a port count", "m=audio 4000/2 RTP/AVP 0", 0},
        {"a rejected stream", "m=audio 4000 RTP/AVP 0\r\nm=video 0 RTP/AVP 31", 0},
        {"a three-part protocol", "m=audio 4000 UDP/TLS/RTP/SAVPF 111", 0},
        {"a '@' in an attribute", "m=audio 4000 RTP/AVP 0\r\na=x-owner:alice@example.com", 0},
        {"a wildcard format", "m=message 4000 TCP/MSRP *", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.refused, bounded([&] { return remote_offer(kHead + c.media + "\r\n"); }));
    }
}

TEST(StackBodyGuard, MultipartBodiesTheStackSplitterAbortsOnAreRefused)
{
    const std::string sdp_part = "--b1\r\nContent-Type: application/sdp\r\n\r\n" + kHead + "m=audio 4000 RTP/AVP 0\r\n";
    const struct {
        const char *name;
        std::string body;
        int parts; // -1: refused
    } cases[] = {
        {"SDP and ISUP", sdp_part + "\r\n--b1\r\nContent-Type: application/ISUP;version=itu-t92+\r\n\r\n" +
                             std::string("\x01\x00\x60\x00", 4) + "\r\n--b1--\r\n",
         2},
        {"a NUL byte in a part header", sdp_part + "\r\n--b1\r\nContent-Type: app\r\x03" + std::string(1, '\0') + "\r\n--b1--\r\n",
         -1},
        {"a body shorter than its delimiter", "x", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.parts < 0 ? 1 : 0, bounded([&] {
                      su_home_t home[1] = {SU_HOME_INIT(home)};
                      msg_content_type_t *type = msg_content_type_make(home, "multipart/mixed;boundary=b1");
                      std::string body = c.body;
                      msg_payload_t *pl = msg_payload_create(home, body.data(), (isize_t)body.size());
                      int n = 0;
                      for (msg_multipart_t *mp = msg_multipart_parse(home, type, pl); mp; mp = mp->mp_next)
                          n++;
                      return n == 0 ? 1 : n == c.parts ? 0 : 2;
                  }));
    }
}
