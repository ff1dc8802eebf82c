// Connection requests an ACS (or anyone who reaches port 9998) sends the TR-069 client: the
// receiver's own HTTP request parser with its Digest Authorization header, over a stream
// socket as the handler thread reads it (up to two requests, as that thread does), or as a
// UDP datagram whose URI then goes through the signed-request check. Input: a mode byte
// (bit 0: UDP), then the bytes the peer sends.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cwmp/incoming.h"
#include "client/trace.h"
#include "tr069_fuzz_support.h"

namespace {

const size_t kMaxStream = 65536;  // fits the socket buffer: writing it never blocks

// Every text the parser keeps must end inside its field.
void check_fields(const ConnectionRequestMessage &m)
{
    const struct {
        const char *text;
        size_t size;
    } fields[] = {{m.uri, sizeof m.uri},     {m.username, sizeof m.username}, {m.realm, sizeof m.realm},
                  {m.nonce, sizeof m.nonce}, {m.qop, sizeof m.qop},           {m.nc, sizeof m.nc},
                  {m.cnonce, sizeof m.cnonce}, {m.response, sizeof m.response}};
    for (const auto &f : fields)
        if (!memchr(f.text, 0, f.size))
            abort();
}

void after_parse(const ConnectionRequestMessage &m)
{
    check_fields(m);
    char digest[33];
    connreq_digest(m.username, CONNREQ_REALM, "secret", m.nonce, m.nc, m.cnonce, m.qop, m.uri, digest);
    if (strlen(digest) != 32)
        abort();
}

void stream(const uint8_t *data, size_t size)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        abort();
    if (size && write(sv[1], data, size) != static_cast<ssize_t>(size))
        abort();
    shutdown(sv[1], SHUT_WR);
    ConnectionRequestMessage *m = new ConnectionRequestMessage();
    m->fd = sv[0];
    m->close_on_free = true;
    for (int request = 0; request < 2 && connreq_parse(m) == 0; request++)
        after_parse(*m);
    delete m;
    close(sv[0]);
    close(sv[1]);
}

void datagram(const uint8_t *data, size_t size)
{
    ConnectionRequestMessage *m = new ConnectionRequestMessage();
    m->fd = -1;
    m->close_on_free = false;
    m->fill = size < sizeof m->buf ? size : sizeof m->buf;
    memcpy(m->buf, data, m->fill);
    if (connreq_parse(m) == 0) {
        after_parse(*m);
        connreq_udp_valid(m->uri, "acs", "secret");
    }
    delete m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    tr069_fuzz::quiet_trace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxStream)
        return 0;
    if (data[0] & 1)
        datagram(data + 1, size - 1);
    else
        stream(data + 1, size - 1);
    return 0;
}
