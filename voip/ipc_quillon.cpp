/* Broker link: registration with the broker and the dispatch of received commands. */
#include "ipc_quillon.h"

#include <stdlib.h>
#include <string.h>

#include "app.h"
#include "database.h"
#include "init_config.h"
#include "net_status.h"
#include "pbx_itc.h"
#include "pbx_ports.h"
#include "send_message_to_modules.h"

// Connects the program to the broker and carries out the commands that arrive from it.
// voip_ipc_init registers the module once; after that each voip_ipc_poll call takes at most one
// frame from the queue and hands it to voip_ipc_dispatch, which finds the command in a table,
// checks its length and calls the handler. The poll also runs the restart countdown, which ends in
// stop_flag being set.
#define LOG_SRC "ipc_quillon"
#include "voip_log.h"

// Counted in polls, with 0 meaning that no restart is pending. A value of 3 sets the stop flag in
// the third poll from now.
int restart_countdown;

// The closing 0 is part of the array and of the size passed to InitLibParams, so the length given
// is 9.
static const uint8_t voip_groups[] = {0x80, 0x81, 0x89, 0x8A, 0x8B, 0x96, 0x97, 0xFE, 0};

void voip_ipc_init(void)
{
    InitLibParams(MODULE_VOIP, voip_groups, (int)sizeof voip_groups, VOIP_SOCKET_PATH);
    SetModuleLoop(0);
    ModulePeerStart();
}

// A view of one received frame, made on the dispatcher's stack. The pointers belong to the caller
// and stay valid only during the handler call; payload starts at the command byte, and len counts
// that byte too.
struct ipc_frame {
    const uint8_t *frame;
    const uint8_t *payload;
    uint32_t len;
    config_object *obj;
};

typedef void (*ipc_handler)(const struct ipc_frame *f);

static void on_response(const struct ipc_frame *f) { processResponse(f->obj, f->payload, f->len); }
static void on_notify(const struct ipc_frame *f) { processNotify(f->obj, f->payload, f->len); }
// Does not reread anything itself: it raises the stop flag, the same one that the restart
// countdown sets.
static void on_reread(const struct ipc_frame *f) { (void)f; stop_flag.store(1); }
// Skips the command byte. The minimum length of 1 in the table keeps len - 1 from wrapping below
// zero; a bare command gives length 0.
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
    lldp_voice_policy policy;
    // If the query fails, the old DSCP values stay, but the network change is still flagged below.
    if (sql_get_lldp_dscp(&policy) == 0) {
        voip_cfg.lldp_dscp_defined = policy.Defined;
        voip_cfg.lldp_dscp = policy.DSCP;
    }
    set_network_changed(1);
}
static void on_rtcp_drop(const struct ipc_frame *f)
{
    // The id takes bytes 1 to 4, so together with the command byte five are needed.
    if (f->len < 5)
        return;
    send_rtcp_drop_clear(ipc_get_u32(f->payload + 1));
}
static void on_dhcp_options(const struct ipc_frame *f) { processDhcpOptionsChanged(f->payload, f->len); }

/* Minimum payload length each command needs (command byte included). */
static const struct {
    // To add a command, add a row whose min_len covers the last fixed byte its handler reads. For
    // 134 that is the command byte plus a 4 byte id, hence 5.
    uint8_t cmd;
    uint32_t min_len;
    ipc_handler handler;
} ipc_handlers[] = {
    {5, 1, on_response},      {6, 1, on_notify},          {8, 1, on_reread},
    {9, 1, on_error},         {10, 1, on_ignore},         {11, 1, on_error},
    {62, 5, on_registration}, {64, 5, on_unregistration}, {68, 1, on_ignore},
    {69, 2, on_reset_profile}, {75, 1, on_network_status}, {91, 1, on_call_start},
    {115, 1, on_lldp_changed}, {134, 5, on_rtcp_drop},     {142, 17, on_dhcp_options},
};

void voip_ipc_dispatch(const uint8_t *frame, config_object *obj)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    struct ipc_frame f = {frame, frame + BROKER_HEADER_LEN, hdr->len, obj};
    // Must come before payload[0] is read, because an empty payload has no command byte.
    if (f.len == 0)
        return;
    uint8_t cmd = f.payload[0];
    LOG_I("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(cmd),
          getStringIpcModule(hdr->src), getStringIpcModule(hdr->dst), (int)hdr->len);
    // The first row with the command decides, and the search ends there even when the frame is too
    // short, so each command should have one row only.
    for (size_t i = 0; i < sizeof ipc_handlers / sizeof ipc_handlers[0]; i++) {
        if (ipc_handlers[i].cmd != cmd)
            continue;
        if (f.len < ipc_handlers[i].min_len) {
            LOG_W("Short message id - %d (%u bytes)\n", cmd, (unsigned)f.len);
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
    // The countdown is tested before the queue, so the poll in which it reaches 0 takes no frame.
    // If stop_flag is already set, ModulePeerStop is not called again from here.
    if (restart_countdown != 0 && --restart_countdown == 0) {
        if (!stop_flag.load()) {
            ModulePeerStop();
            stop_flag.store(1);
        }
        free_config_object(obj);
        return;
    }
    uint8_t *frame = GetMsgFromQueueNoWait();
    if (!frame) {
        // The wait happens only when the queue was empty; after a frame the function returns at
        // once, so a backlog is worked off without pauses.
        waitTimer(0, 20);
        free_config_object(obj);
        return;
    }
    // The handlers run inside this call, so the frame and the configuration object may be released
    // right after it. A handler that needs data later has to copy it.
    voip_ipc_dispatch(frame, obj);
    free_config_object(obj);
    free(frame);
}
