// Bytes a module writes to its broker connection: headers and payloads through the relay
// thread's reader, the real routing and the broker's group service, with socket pairs standing
// in for the module connections. Every module must then read whole frames that name a true
// source. Input: the sending module's id byte, then the bytes of its stream.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "block_pool.h"
#include "modules.h"
#include "modules_internal.h"
#include "trace.h"

namespace {

const size_t kMaxInput = 65536;  // fits the socket buffers, so writing it never blocks
const size_t kRelayBuffer = 16384;
const int kSocketBuffer = 1 << 20;

// Our end of each module's connection; the slot holds the other.
int peer_fd[MODULE_COUNT];

void connect_slot(uint8_t id)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        abort();
    for (int fd : sv) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    module_slot *s = &slots[id];
    s->client_fd = sv[0];
    s->connected = 1;
    s->buf_off = s->buf_fill = 0;
    peer_fd[id] = sv[1];
}

std::vector<uint8_t> drain(int fd)
{
    std::vector<uint8_t> got;
    uint8_t chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        got.insert(got.end(), chunk, chunk + n);
    return got;
}

// What a module reads must be whole frames from the sender or the broker, addressed to it.
void check_stream(uint8_t id, uint8_t sender, const std::vector<uint8_t> &bytes)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < BROKER_HEADER_LEN)
            abort();
        broker_msg h;
        memcpy(&h, bytes.data() + pos, BROKER_HEADER_LEN);
        if (h.magic[0] != BROKER_MAGIC0 || h.magic[1] != BROKER_MAGIC1 || h.dst != id ||
            (h.src != sender && h.src != MODULE_BROKER) || h.len > bytes.size() - pos - BROKER_HEADER_LEN)
            abort();
        pos += BROKER_HEADER_LEN + h.len;
    }
}

}  // namespace

// A header may declare up to 4 GiB; the broker then tries to allocate that much and, failing,
// skips the payload. An input holds at most 64 KiB, so no frame above that can ever be whole:
// the broker's allocations over 1 MiB (well above the relay buffer's kept size, so every path
// is still taken) fail here, through the link's --wrap=malloc. Larger ones would cost the
// sanitizer's bookkeeping of many megabytes per input, most of a run's time.
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    return size > (1u << 20) ? nullptr : __real_malloc(size);
}

extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    trace_set_level(0);
    if (bopen(nullptr, 1048576, 0) != 0 || modules_init() < 0)
        abort();
    for (uint8_t id = 1; id < MODULE_COUNT; id++) {
        slots[id].buf = static_cast<uint8_t *>(malloc(kRelayBuffer));
        slots[id].buf_cap = kRelayBuffer;
        connect_slot(id);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    uint8_t sender = static_cast<uint8_t>(1 + data[0] % (MODULE_COUNT - 1));
    groups_init();
    if (write(peer_fd[sender], data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        abort();
    shutdown(peer_fd[sender], SHUT_WR);

    module_slot *s = &slots[sender];
    while (s->client_fd >= 0) {
        module_relay_one(s);
        // The main thread keeps up with the inbox.
        while (void *m = mqueue_trypop(&slots[MODULE_BROKER].inbox))
            inbox_handle(static_cast<broker_msg *>(m));
    }

    for (uint8_t id = 1; id < MODULE_COUNT; id++)
        check_stream(id, sender, drain(peer_fd[id]));
    close(peer_fd[sender]);
    connect_slot(sender);
    return 0;
}
