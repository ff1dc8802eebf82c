/* Broker link: registration with the broker and the dispatch of received commands. */
#include "links/ipc_quillon.h"

#include <stdlib.h>
#include <string.h>

#include "core/app.h"
#include "database/database.h"
#include "init_config/init_config.h"
#include "net/net_status.h"
#include "core/pbx_itc.h"
#include "core/pbx_ports.h"
#include "links/process_key_phone.h"
#include "links/send_message_to_modules.h"

// Links the program to the broker and routes incoming commands. voip_ipc_poll takes at most one
// frame per call and passes it to voip_ipc_dispatch, which checks it against one table row, first
// the sender and then the length, before the handler may read a field. Handlers mostly forward to
// other modules; processSendSIPMessage also parses its payload here and queues an outgoing message
// on the current account. A restart countdown shares the poll and ends by setting stop_flag.
#define LOG_SRC "ipc_quillon"
#include "core/voip_log.h"

// Zero means no restart is pending; otherwise each poll takes one off, and the poll that reaches 0
// starts the stop.
int restart_countdown;

// The final 0 is counted by sizeof and so is passed to the library with the other bytes.
static const uint8_t voip_groups[] = {0x80, 0x81, 0x89, 0x8A, 0x8B, 0x96, 0x97, 0xFE, 0};

void voip_ipc_init(void)
{
    InitLibParams(MODULE_VOIP, voip_groups, (int)sizeof voip_groups, VOIP_SOCKET_PATH);
    SetModuleLoop(0);
    ModulePeerStart();
}

// Borrowed pointers for the length of one handler call: voip_ipc_poll frees the frame and the
// configuration object afterwards. Some handlers take frame, others payload, so offsets in one
// differ from the other by BROKER_HEADER_LEN.
struct ipc_frame {
    const uint8_t *frame;
    const uint8_t *payload;
    uint32_t len;
    config_object *obj;
};

typedef void (*ipc_handler)(const struct ipc_frame *f);

static void on_response(const struct ipc_frame *f) { processResponse(f->obj, f->payload, f->len); }
static void on_notify(const struct ipc_frame *f) { processNotify(f->obj, f->payload, f->len); }
// Rereading is done by ending the run: the handler only raises stop_flag.
static void on_reread(const struct ipc_frame *f) { (void)f; stop_flag.store(1); }
// The row's minimum of 1 guarantees that len - 1 does not wrap; a frame with the command byte
// alone passes length 0.
static void on_error(const struct ipc_frame *f) { ViewError(f->payload + 1, f->len - 1); }
static void on_ignore(const struct ipc_frame *f) { (void)f; }
static void on_registration(const struct ipc_frame *f) { processSipRegistration(f->frame, 0); }
static void on_unregistration(const struct ipc_frame *f) { processSipRegistration(f->frame, 1); }
static void on_reset_profile(const struct ipc_frame *f) { resetSipProfile(f->frame); }
static void on_network_status(const struct ipc_frame *f) { processNetworkConnectionStatus(f->payload, f->len); }
static void on_call_start(const struct ipc_frame *f)
{
    (void)f;
    LOG_D("Receive message \"eCallStart\" from Quillon\n");
}
static void on_lldp_changed(const struct ipc_frame *f)
{
    (void)f;
    // Filled only by a successful query, so it is read inside the if and the old DSCP settings
    // survive a failure. The network change is flagged in both cases.
    lldp_voice_policy policy;
    if (sql_get_lldp_dscp(&policy) == 0) {
        voip_cfg.lldp_dscp_defined = policy.Defined;
        voip_cfg.lldp_dscp = policy.DSCP;
    }
    set_network_changed(1);
}
// Reads bytes 1 to 4 without a check of its own and relies on the minimum of 5 in the table.
static void on_rtcp_drop(const struct ipc_frame *f) { send_rtcp_drop_clear(ipc_get_u32(f->payload + 1)); }
static void on_dhcp_options(const struct ipc_frame *f) { processDhcpOptionsChanged(f->payload, f->len); }
static void on_key_phone(const struct ipc_frame *f) { process_key_phone(f->payload + 1, f->len); }
// The pointer skips the command byte but the length still includes it; processSendSIPMessage steps
// back by one to match the two.
static void on_sip_message(const struct ipc_frame *f) { processSendSIPMessage(f->payload + 1, f->len); }

/* eSendSIPMessage offsets: number text, text size (logged only), message text. */
enum { SIPMSG_NUMBER = 1, SIPMSG_NUMBER_SIZE = 128, SIPMSG_SIZE = 129, SIPMSG_TEXT = 137 };

void processSendSIPMessage(const uint8_t *data, uint32_t len)
{
    // len counts from the command byte. The check covers all fixed fields, so the subtraction of
    // SIPMSG_TEXT below cannot wrap; a frame of exactly 137 bytes has an empty text.
    if (!data || len < SIPMSG_TEXT)
        return;
    // Returns to the command byte so that the SIPMSG offsets apply directly. The caller must
    // therefore pass a pointer to the second byte of a payload.
    const uint8_t *payload = data - 1;
    char number[SIPMSG_NUMBER_SIZE];
    // Looks at 127 bytes at most, which leaves room for the NUL even if the field has none.
    size_t n = strnlen((const char *)payload + SIPMSG_NUMBER, SIPMSG_NUMBER_SIZE - 1);
    memcpy(number, payload + SIPMSG_NUMBER, n);
    number[n] = '\0';
    // The text ends at its zero or at the frame's end, whichever comes first.
    size_t text_len = strnlen((const char *)payload + SIPMSG_TEXT, len - SIPMSG_TEXT);
    int64_t size;
    // The size sits at offset 129 and may be unaligned, so it is copied and not read through a
    // cast pointer. It goes only to the log; text_len is what limits the text.
    memcpy(&size, payload + SIPMSG_SIZE, sizeof size);
    LOG_D("Receive message \"eSendSIPMessage\" from Quillon\n");
    LOG_D("User: %s, Size Text: %d, Text: %.*s\n", number, (int)size, (int)text_len,
          (const char *)payload + SIPMSG_TEXT);
    if (!number[0]) {
        LOG_E("Not found phone number in message from Quillon");
        return;
    }
    // current_account counts from 1, and 0 becomes -1 here, which the range test rejects before it
    // is used as an index.
    int account = current_account - 1;
    if (account < 0 || account >= VOIP_ACCOUNTS || !pbx_get_line(account, NULL)) {
        LOG_E("send SIP message: not found line");
        return;
    }
    int profile = get_account_profile(account);
    // The pointers are handed to the split together with number, so number must stay alive and
    // unchanged until the message has been queued.
    char *user = number, *host = NULL;
    int port = 0;
    split_user_host_port(profile, number, &user, &host, &port);
    const struct sip_profile *p = get_profile(profile);
    // A number that carries its own host is refused, as is a profile whose proxy mode is 0. The
    // range check on current_server protects the index into servers below.
    if ((host && host[0]) || p->proxy_mode == 0 || p->current_server < 0 || p->current_server >= VOIP_PROXIES) {
        LOG_E("Not found proxy server\n");
        return;
    }
    itc_send_sip_message(&pbx_task, "sip", account, user, p->servers[p->current_server].ProxyServer, 0,
                         (const char *)payload + SIPMSG_TEXT, text_len);
}

/* Handlers by command: the sender the command must come from (0: any; the broker fills the
 * source from the connection, so it cannot be forged) and the payload bytes (command byte
 * included) it must have before any of its fields is read. Other frames are logged and dropped. */
#define ANY_SENDER 0
// A new command needs a row with the sender it may come from and a min_len that reaches past the
// last byte its handler reads unchecked. The call id of 134 ends at byte 4, hence 5; the flags of
// 142 end at byte 16, hence 17.
static const struct {
    uint8_t cmd;
    uint8_t src;
    uint32_t min_len;
    ipc_handler handler;
} ipc_handlers[] = {
    {5, MODULE_CONFIG, 1, on_response},      /* eResponse: the client checks its own layout */
    {6, MODULE_CONFIG, 1, on_notify},        /* eNotify */
    {8, ANY_SENDER, 1, on_reread},           /* eReread */
    {9, ANY_SENDER, 1, on_error},            /* eBrokerError: {code, argument} may be cut short */
    {10, ANY_SENDER, 1, on_ignore},          /* eOk */
    {11, ANY_SENDER, 1, on_error},           /* eError */
    {62, ANY_SENDER, 5, on_registration},    /* eSipRegistration: account at [4] */
    {64, ANY_SENDER, 5, on_unregistration},  /* eSipUnregistration */
    {68, ANY_SENDER, 1, on_ignore},          /* eUpdateLineStatistics */
    {69, ANY_SENDER, 2, on_reset_profile},   /* eResetSipProfile: profile at [1] */
    {75, MODULE_NETWORK, 41, on_network_status}, /* eNetworkConnectionStatus */
    {80, MODULE_PHONE, 5, on_key_phone},     /* eKeyPhone: each event checks its own fields */
    {91, MODULE_PHONE, 1, on_call_start},    /* eCallStart */
    {110, MODULE_PHONE, SIPMSG_TEXT, on_sip_message}, /* eSendSIPMessage */
    {115, MODULE_NETWORK, 1, on_lldp_changed}, /* eLLDPChanged */
    {134, MODULE_MEDIA, 5, on_rtcp_drop},    /* eRTCPDropCall: call id at [1..4] */
    {142, MODULE_NETWORK, 17, on_dhcp_options}, /* eDHCPOptionsChanged: flags up to [16] */
};

// Exposes the table's minimum for a command. One that is not listed gives 1, the command byte
// itself, so the result does not tell whether the command is known.
uint32_t voip_ipc_min_len(uint8_t cmd)
{
    for (size_t i = 0; i < sizeof ipc_handlers / sizeof ipc_handlers[0]; i++)
        if (ipc_handlers[i].cmd == cmd)
            return ipc_handlers[i].min_len;
    return 1;
}

void voip_ipc_dispatch(const uint8_t *frame, config_object *obj)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    struct ipc_frame f = {frame, frame + BROKER_HEADER_LEN, hdr->len, obj};
    // An empty payload has no command byte, so this has to be ruled out before payload[0] is read.
    if (f.len == 0) {
        LOG_W("Empty message from '%s' dropped\n", getStringIpcModule(hdr->src));
        return;
    }
    uint8_t cmd = f.payload[0];
    LOG_I("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(cmd),
          getStringIpcModule(hdr->src), getStringIpcModule(hdr->dst), (int)hdr->len);
    for (size_t i = 0; i < sizeof ipc_handlers / sizeof ipc_handlers[0]; i++) {
        if (ipc_handlers[i].cmd != cmd)
            continue;
        // The sender is tested before the length, so a short frame from the wrong module is logged
        // as not accepted. Either failure ends the search, since a command is expected to have one
        // row.
        if (ipc_handlers[i].src != ANY_SENDER && hdr->src != ipc_handlers[i].src) {
            LOG_W("Message id - %d from '%s' not accepted, dropped\n", cmd, getStringIpcModule(hdr->src));
            return;
        }
        if (f.len < ipc_handlers[i].min_len) {
            LOG_W("Short message id - %d: %u bytes, %u needed, dropped\n", cmd, (unsigned)f.len,
                  (unsigned)ipc_handlers[i].min_len);
            return;
        }
        ipc_handlers[i].handler(&f);
        return;
    }
    LOG_W("Unknown message id - %d\n", cmd);
}

void voip_ipc_poll(void)
{
    config_object *obj = create_config_object(0);
    // The short circuit keeps a countdown of 0 from being decremented below zero. With 2 set, the
    // next poll only lowers it to 1 and goes on to the queue, and the one after stops without
    // taking a frame.
    if (restart_countdown != 0 && --restart_countdown == 0) {
        // A stop that is already under way is left alone, so the peer is not stopped a second time
        // from here.
        if (!stop_flag.load()) {
            ModulePeerStop();
            stop_flag.store(1);
        }
        free_config_object(obj);
        return;
    }
    uint8_t *frame = GetMsgFromQueueNoWait();
    if (!frame) {
        // No sleep here: the pass's one wait (pbx_select_pass) also ends when a frame comes.
        free_config_object(obj);
        return;
    }
    // The dispatch is synchronous, which is why both objects can be freed straight after it. The
    // frame came from the queue and is released with free, the object with its own function.
    voip_ipc_dispatch(frame, obj);
    free_config_object(obj);
    free(frame);
}
