// Frames other programs send the SIP program: each through the broker link's dispatcher into
// its handlers, the way the main loop hands them over, with a recording sender in place of the
// bus and this process bound as the "sip" task (no SIP engine runs). The program starts
// configured from the default tree, and what a frame changes stays for the next, as in the
// running program. Input: records, each a frame's source module (first byte) and payload.
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/pbx_itc.h"
#include "fuzz_input.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "links/send_message_to_modules.h"
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"
#include "phone/sundry.h"
#include "testing/ChildProcess.h"
#include "testing/RunRoot.h"

namespace {

// libparley hands every frame over zero-padded to at least this many payload bytes.
const size_t kParleyMinPayload = 2048;

itc_task g_sip = ITC_TASK_INIT("sip");
std::vector<uint8_t> g_sent;  // the last payload the recording sender took

int record_send(const void *payload, uint8_t dst, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    g_sent.assign(p, p + len);
    return 0;
}

void dispatch(uint8_t src, const uint8_t *payload, size_t len)
{
    std::vector<uint8_t> frame(BROKER_HEADER_LEN + std::max(len, kParleyMinPayload), 0);
    broker_msg *h = reinterpret_cast<broker_msg *>(frame.data());
    h->magic[0] = BROKER_MAGIC0;
    h->magic[1] = BROKER_MAGIC1;
    h->src = src;
    h->dst = MODULE_VOIP;
    h->len = static_cast<uint32_t>(len);
    if (len)
        memcpy(frame.data() + BROKER_HEADER_LEN, payload, len);
    config_object *obj = create_config_object(0);
    voip_ipc_dispatch(frame.data(), obj);
    free_config_object(obj);
    // A restart the frame asked for is the main loop's business, not the next frame's.
    stop_flag.store(0);
    // Without a SIP engine the task takes each message and frees what it carries.
    struct pollfd pfd = {g_sip.sock, POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0 && itc_receive_message(&g_sip) > 0) {
    }
}

// Settings the harness leaves out of configuration frames: the STUN client would resolve and
// query servers the input names, and the trace settings could send this process's log to the
// system log.
std::vector<uint8_t> without_outside_effects(const uint8_t *payload, size_t len)
{
    uint8_t cmd;
    std::vector<config_item> items;
    if (config_codec_decode(payload, len, &cmd, &items) != 0 || (cmd != eResponse && cmd != eNotify))
        return std::vector<uint8_t>(payload, payload + len);
    std::vector<config_item> kept;
    for (const config_item &item : items) {
        if (item.node && (item.node->find("STUN") != std::string::npos ||
                          item.node->find("Trace") != std::string::npos))
            continue;
        kept.push_back(item);
    }
    if (kept.size() == items.size())
        return std::vector<uint8_t>(payload, payload + len);
    return config_codec_encode(cmd, kept);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    root.make("/dev");
    phone_test::ChildProcess layout;
    if (!layout.start({"sh", PHONE_SOURCE_DIR "/sim/db/layout.sh", root.path()}, "") || layout.exitCode(30000) != 0)
        abort();
    // Every level, so each log line's arguments are formatted from the frames.
    logSetOutput(1, "Console");
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    module_set_send_hook(record_send);
    if (itc_task_init(&g_sip) != 0)
        abort();

    // As after start-up: the network is up, and the configuration answer came.
    load_default_config();
    snprintf(voip_cfg.conn.iface, sizeof voip_cfg.conn.iface, "lo");
    voip_cfg.conn.status = 1;
    voip_cfg.conn.link = 0;
    std::ifstream in(PHONE_SOURCE_DIR "/sim/config/default.conf");
    std::string tree((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> answer = config_text_to_payload(eResponse, tree);
    if (answer.empty())
        abort();
    dispatch(MODULE_CONFIG, answer.data(), answer.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length)) {
        if (length == 0)
            continue;
        uint8_t src = record[0] % MODULE_COUNT;
        std::vector<uint8_t> payload = without_outside_effects(record + 1, length - 1);
        dispatch(src, payload.data(), payload.size());
    }
    return 0;
}
