// What an ACS answers the TR-069 client in one session: SOAP envelopes through the generated
// deserialisers into the method handlers (GetParameterValues names and paths into the
// navigator and the pattern lookup, Reboot, FactoryReset, Download and Upload into the
// transfer queue, faults), over the real session engine with the real data model of the
// default tree. The connection is the SOAP runtime's own I/O hooks: what the client sends is
// dropped, and each answer it reads is the next record of the input, so no socket round trip
// and no retry wait is spent. Input: records, one answer each; an answer that does not begin
// with "HTTP/" is sent as the body of a 200 with its length.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdsoap2.h>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "cwmp/cwmp_methods.h"
#include "model/dm.h"
#include "transfer/download_queue.h"
#include "fuzz_input.h"
#include "client/ipc.h"
#include "model/pattern.h"
#include "phone/config_object.h"
#include "phone/config_text.h"
#include "tr069_fuzz_support.h"
#include "transfer/transfer.h"
#include "model/virtual_cfg.h"
#include "testing/Files.h"

namespace {

CwmpContext *g_ctx;
std::string g_queue;
int g_socket[2];  // never read: the engine's poll finds it writable and quiet

// The answers of the session under way.
std::vector<std::string> g_answers;
size_t g_next;        // the answer the next read starts
std::string g_answer;  // the answer being read
size_t g_pos;
bool g_reading;

SOAP_SOCKET fake_open(struct soap *, const char *, const char *, int)
{
    return g_socket[0];
}

int fake_close(struct soap *s)
{
    s->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

int fake_shutdown(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

// A message goes out: the next read gets the next answer.
int fake_send(struct soap *, const char *, size_t)
{
    if (g_reading) {
        g_reading = false;
        g_answer.clear();
        g_pos = 0;
    }
    return SOAP_OK;
}

size_t fake_recv(struct soap *, char *buf, size_t len)
{
    if (!g_reading) {
        g_reading = true;
        g_answer = g_next < g_answers.size() ? g_answers[g_next++] : std::string();
        g_pos = 0;
    }
    size_t n = std::min(len, g_answer.size() - g_pos);
    memcpy(buf, g_answer.data() + g_pos, n);
    g_pos += n;
    return n;
}

std::string answer_of(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.compare(0, 5, "HTTP/") == 0)
        return text;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

config_object *default_tree()
{
    std::ifstream in(phone_test::sourcePath("sim/config/default.conf"));
    std::string tree((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> payload = config_text_to_payload(eResponse, tree);
    config_object *obj = create_config_object(0);
    if (payload.empty() || !obj || obj->load(obj, payload.data(), static_cast<uint32_t>(payload.size())) != 0)
        abort();
    obj->postLoad(obj);
    return obj;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    tr069_fuzz::quiet_trace();
    // Retry waits of failed openings shrink to nothing.
    setenv("TESSALY_TEST_TIME_DIVISOR", "1000000000", 1);
    // No broker thread: configuration reads fail at once instead of waiting for it.
    ipc_caller_wait_ms = 0;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_socket) != 0)
        abort();

    g_ctx = cwmp_context_new("lo");
    if (!g_ctx)
        abort();
    g_ctx->pattern_root = pattern_load(phone_test::sourcePath("tr069/pattern/zd400.pattern").c_str());
    if (!g_ctx->pattern_root)
        abort();
    cwmp_set_data_model(g_ctx, datamodel_new());
    cwmp_publish_context(g_ctx);
    config_object *config = default_tree();
    config_object *monitoring = create_config_object(0);
    virtual_cfg_create();
    virtual_cfg_init(config, monitoring);
    free_config_object(config);
    free_config_object(monitoring);
    cwmp_set_acs_url(g_ctx, "http://acs.invalid:7547/acs");
    cwmp_set_auth(g_ctx, "cpe", "secret");

    g_queue = fuzz::run_root().path("/tmp/transfer-queue");
    cwmp_transfer_download_request = transfer_download_request;
    cwmp_transfer_upload_request = transfer_upload_request;

    struct soap *s = g_ctx->soap;
    s->fopen = fake_open;
    s->fclose = fake_close;
    s->fshutdownsocket = fake_shutdown;
    s->fsend = fake_send;
    s->frecv = fake_recv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    g_answers.clear();
    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length))
        g_answers.push_back(answer_of(record, length));
    g_next = 0;
    g_reading = false;

    // Each session starts with an empty transfer queue, held: no worker fetches what an
    // input names.
    queue_free();
    queue_load(g_queue.c_str());
    queue_set_hold(1);

    cwmp_session_lock(g_ctx);
    cwmp_add_event(g_ctx, EV_BOOT, nullptr);
    cwmp_run_session(g_ctx);
    cwmp_clear_requests(g_ctx);
    cwmp_session_unlock(g_ctx);
    return 0;
}
