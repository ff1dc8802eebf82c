/* Configuration requests, the start-up waits, full answers and change notices. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/app.h"
#include "database/database.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "net/net.h"
#include "net/net_status.h"
#include "core/pbx_ports.h"
#include "phone/parley.h"
#include "core/trace.h"

// Requests configuration from the broker and applies what comes back. At start-up waiting_trace
// and waiting_console poll the message queue themselves until their answers arrive; request_config
// then asks for the main subtrees, whose answer goes through processResponse. Later changes arrive
// through processNotify, which rereads the sections present, collects re-initialisation flags on
// the way and hands them to config_reinit at the end. The flags and the network initialisation
// state are what link these steps, so their order matters.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

/* A start-up request that got no answer is sent again after this long. */
static const int WAIT_RESEND_MS = 5000;
static const int WAIT_POLL_MS = 20;

// Sends one request for several subtrees and returns 0, or the first error, after which no more
// nodes are added and nothing is sent. The answer arrives later as a separate queue frame, so the
// request object can be freed at once.
int request_subtrees(const char *const *nodes, int count)
{
    config_object *obj = create_config_object(0);
    if (!obj)
        return -1;
    int rc = obj->begin(obj, MODULE_CONFIG, eGet);
    for (int i = 0; rc == 0 && i < count; i++)
        rc = obj->add(obj, nodes[i], NULL, NULL);
    if (rc == 0)
        rc = obj->send(obj);
    free_config_object(obj);
    return rc;
}

/* Loads a configuration frame's payload into obj; 0 or -1. */
static int load_frame(config_object *obj, const uint8_t *frame)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    // The waiting loops reuse one object for each frame, so the content of the previous frame is
    // dropped first.
    obj->release(obj);
    if (obj->load(obj, frame + BROKER_HEADER_LEN, hdr->len) < 0)
        return -1;
    obj->postLoad(obj);
    return 0;
}

static uint8_t frame_cmd(const uint8_t *frame)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    // The command is the first payload byte. An empty payload gives 0xFF instead of a read past
    // the header.
    return hdr->len ? frame[BROKER_HEADER_LEN] : 0xFF;
}

// Blocks until processTrace accepts an answer. Frames other than an answer or command 8 are freed
// without being handled.
void waiting_trace(void)
{
    static const char *const nodes[] = {"config.Trace"};
    config_object *obj = create_config_object(0);
    int since_request = 0;
    request_subtrees(nodes, 1);
    for (;;) {
        if (stop_flag.load())
            voip_shutdown();
        uint8_t *frame = GetMsgFromQueueNoWait();
        if (!frame) {
            waitTimer(0, WAIT_POLL_MS);
            // A lost request or answer must not stall start-up for ever.
            since_request += WAIT_POLL_MS;
            // At 20 ms a poll, 5000 ms means 250 empty polls. Time spent handling frames is not
            // counted.
            if (since_request >= WAIT_RESEND_MS) {
                since_request = 0;
                request_subtrees(nodes, 1);
            }
            continue;
        }
        uint8_t cmd = frame_cmd(frame);
        int done = 0;
        // Overwrite is 0 here, so debug variables already set in the environment keep their
        // values; a later notice passes 1.
        if (cmd == eResponse && obj && load_frame(obj, frame) == 0)
            done = processTrace(obj, 0);
        else if (cmd == 8)
            stop_flag.store(1);
        // The queue hands over ownership of the frame, and the stop flag set above is acted on at
        // the top of the next round.
        free(frame);
        if (done)
            break;
    }
    free_config_object(obj);
}

// Console settings may come in several answers. The wait ends when one contains Console6, or after
// 5000 ms of empty polls counted from the first answer; until that first answer the request is
// repeated.
void waiting_console(void)
{
    static const char *const nodes[] = {"config.Console"};
    config_object *obj = create_config_object(0);
    int answered = 0, elapsed = 0, since_request = 0;
    request_subtrees(nodes, 1);
    for (;;) {
        if (stop_flag.load())
            voip_shutdown();
        uint8_t *frame = GetMsgFromQueueNoWait();
        if (frame) {
            uint8_t cmd = frame_cmd(frame);
            const broker_msg *hdr = (const broker_msg *)frame;
            int done = 0;
            if (cmd == 8) {
                stop_flag.store(1);
            } else if (cmd == 75) {
                // Connection status can arrive during this wait and is handled at once, because
                // the frame is freed below and would otherwise be lost.
                processNetworkConnectionStatus(frame + BROKER_HEADER_LEN, hdr->len);
            } else if (cmd == eResponse) {
                LOG_I("%s(): Get eResponse", "waiting_console");
                if (obj && load_frame(obj, frame) == 0) {
                    int count = sql_get_count_run_console();
                    // Set before processConsole, which treats consoles above this count as
                    // inactive. A negative result from the database counts as no consoles.
                    voip_cfg.console_count = count < 0 ? 0 : count;
                    processConsole(obj);
                    done = cfg_has_node(obj, "config.Console.Console6");
                    obj->release(obj);
                }
                // Set even when the answer could not be loaded, so a bad answer also starts the
                // time limit and stops the repeated requests.
                answered = 1;
            } else {
                LOG_W("%s(): Ignore message %d", "waiting_console", cmd);
            }
            free(frame);
            if (done)
                break;
            continue;
        }
        if (answered) {
            elapsed += WAIT_POLL_MS;
            // The total is not reset by further answers, so a steady trickle of them cannot extend
            // the idle time allowed.
            if (elapsed > 4999)
                break;
        } else {
            since_request += WAIT_POLL_MS;
            if (since_request >= WAIT_RESEND_MS) {
                since_request = 0;
                request_subtrees(nodes, 1);
            }
        }
        waitTimer(0, WAIT_POLL_MS);
    }
    free_config_object(obj);
}

void request_config(void)
{
    // Console settings are left out because waiting_console asks for them separately.
    static const char *const nodes[] = {"config.Version", "config.Network", "config.VoIP", "config.System",
                                        "config.UserInterface", "config.Trace", "config.Features"};
    request_subtrees(nodes, (int)(sizeof nodes / sizeof nodes[0]));
}

static void read_console(config_object *obj)
{
    int count = sql_get_count_run_console();
    voip_cfg.console_count = count < 0 ? 0 : count;
    processConsole(obj);
}

// For an answer holding console settings alone: the flags raised by the key changes are acted on
// straight away.
static void apply_console(config_object *obj)
{
    read_console(obj);
    config_reinit();
}

void processConfiguration(config_object *obj)
{
    voip_route_table = 20;
    if (get_trace_settings().app_mask & 16)
        obj->postLoad(obj);
    processVoipCommon(obj);
    // Called without sip_mutex or config_mutex held, since the readers in this sequence take them
    // on their own.
    processSip(obj);
    processAccounts(obj);
    processCodecs(obj);
    processDefaultAccount(obj);
    processUseCheckSync(obj);
    processButtons(obj);
    // DHCP option 120 fills the dhcp_server names in the profile records, which sip_mutex guards.
    // It runs after processSip so that the profiles have been read by then.
    pthread_mutex_lock(&sip_mutex);
    dhcp_load_option_120(0);
    pthread_mutex_unlock(&sip_mutex);
    dhcp_load_option_15();
}

void processResponse(config_object *obj, const uint8_t *payload, uint32_t len)
{
    if (!obj || obj->load(obj, payload, len) < 0)
        return;
    obj->postLoad(obj);
    // An answer with a console node is treated as a console answer only; other nodes in it are not
    // read.
    if (cfg_has_node(obj, "config.Console")) {
        apply_console(obj);
        return;
    }
    // The full configuration is taken once. State 2, set at the end, makes later full answers
    // return here, while an answer that failed to load leaves the state alone so that another can
    // still be used.
    if (get_net_init_state() != 0)
        return;
    processQoS(obj);
    processConfiguration(obj);
    processNotification(obj, 5);
    pbx_init();
    processInternetResponse(obj);
    // Reading the keys for the first time raises this flag for each BLF key found. That is the
    // initial state and not a change, so it is dropped.
    clear_reinit_flag(REINIT_BLF);
    set_net_init_state(2);
}

// Returns 1 as soon as one node path begins with a watched prefix. This is a plain text
// comparison, so deeper nodes such as "config.VoIP.Accounts.Account1" match too.
int isVoipSectionChanged(config_object *obj)
{
    static const char *const watched[] = {"config.Network", "config.UserInterface", "config.VoIP",
                                          "config.System.Autoprovision.Common",
                                          "config.Features.Pickup.Notification"};
    int count = obj->nodeCount(obj);
    for (int i = 0; i < count; i++) {
        const char *path = obj->nodeAt(obj, i);
        if (!path)
            continue;
        for (size_t w = 0; w < sizeof watched / sizeof watched[0]; w++) {
            const char *prefix = watched[w];
            // Paths may come without the leading "config.".
            if (strncmp(path, prefix, strlen(prefix)) == 0 ||
                strncmp(path, prefix + 7, strlen(prefix + 7)) == 0)
                return 1;
        }
    }
    return 0;
}

// Applies the account sections that the notice contains. The status rows and proxy state at the
// end of the loop are refreshed for all eight accounts, including those the notice does not
// mention.
static void notify_accounts(config_object *obj)
{
    char node[128];
    LOG_I("%s() profile settings was changed\n", "processNotify");
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        struct sip_profile *p = &profiles[n];
        snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.Common", n + 1);
        if (cfg_has_node(obj, node)) {
            LOG_I("%s() profile common settings was changed\n", "processNotify");
            processNotifyAccountCommon(obj, n);
        }
        if (cfg_has_node(obj, "config.VoIP.Accounts.Common"))
            processDefaultAccount(obj);
        snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.SupplementaryServices", n + 1);
        if (cfg_has_node(obj, node)) {
            // Held by the caller here, so the supplementary-service fields change as one step for
            // threads that read them under config_mutex.
            pthread_mutex_lock(&config_mutex);
            processSupplementaryServices(obj, n);
            pthread_mutex_unlock(&config_mutex);
            LOG_I("%s() supplementary services settings was changed\n", "processNotify");
        }
        snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.SIP", n + 1);
        if (cfg_has_node(obj, node)) {
            LOG_I("%s() sip settings was changed\n", "processNotify");
            processNotifySip(obj, n);
        }
        snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.DTMF", n + 1);
        if (cfg_has_node(obj, node))
            processAccountDtmf(obj, n);
        snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.RTP", n + 1);
        if (cfg_has_node(obj, node)) {
            // Port and RTCP settings need a full re-initialisation. Presence is enough; the values
            // are not compared with the old ones.
            if (processAccountRtp(obj, &accounts[n], n))
                set_reinit_flag(REINIT_FULL, 1);
            // The BYE statistics header follows its own switch, never a SIP change.
            snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.RTP.Common", n + 1);
            cfg_read_bool(obj, node, "RTPStatistics", &p->rtp_statistics);
            snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.RTP.Codecs", n + 1);
            if (cfg_has_node(obj, node)) {
                LOG_I("%s() codecs settings was changed\n", "processNotify");
                processAccountCodecs(obj, n);
            }
            snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.RTP.SRTP", n + 1);
            if (cfg_has_node(obj, node))
                processAccountSrtp(obj, &accounts[n], n);
        }
        updateAccountStatusRows(n);
        // The proxy state is set once, at the end: the SIP threads place calls meanwhile, and a
        // cleared proxy mode in between made a call through the proxy fail ("no dest host").
        p->current_server = 0;
        p->proxy_count = count_proxies(p);
        // Without any proxy the mode in force is 0 whatever is configured: ProxyServerMode 2 with
        // three proxies gives 2, with none gives 0.
        p->proxy_mode = p->proxy_count > 0 ? p->ProxyServerMode : 0;
    }
}

void processNotify(config_object *obj, const uint8_t *payload, uint32_t len)
{
    if (!obj || obj->load(obj, payload, len) < 0)
        return;
    obj->postLoad(obj);
    // Flags and pending server actions left from an earlier notice are dropped before any reader
    // runs, so config_reinit acts only on what this notice raises.
    clear_reinit_flags();
    clearAllVASRemoteActions();
    // A notice that changes the module's keys may change anything else beside them (a file
    // applied at once, a provisioned configuration): every node of it is applied.
    int console = cfg_has_node(obj, "config.Console");
    // Uses read_console and not apply_console, so that config_reinit runs once, after the other
    // sections have been read as well.
    if (console)
        read_console(obj);
    if (cfg_has_node(obj, "config.Trace"))
        processTrace(obj, 1);
    if (!isVoipSectionChanged(obj)) {
        if (console)
            config_reinit();
        return;
    }
    if (cfg_has_node(obj, "config.VoIP.Network") || cfg_has_node(obj, "config.VoIP.IPSec") ||
        cfg_value(obj, "config.Internet.Network", "Mode")) {
        LOG_I("%s() network settings was changed\n", "processNotify");
        // A network change starts the restart countdown and ends here. The remaining sections are
        // not read and config_reinit is not called.
        restart_countdown = 50;
        return;
    }
    if (cfg_has_node(obj, "config.Network.QoS")) {
        processQoS(obj);
        set_reinit_flag(REINIT_FULL, 1);
    }
    // Comes before notify_accounts and covers STUN, DTMF and the default account index.
    if (cfg_has_node(obj, "config.VoIP"))
        processVoipCommon(obj);
    if (cfg_has_node(obj, "config.VoIP.Accounts"))
        notify_accounts(obj);
    if (cfg_has_node(obj, "config.System.Autoprovision.Common"))
        processUseCheckSync(obj);
    if (cfg_has_node(obj, "config.UserInterface.Buttons"))
        processButtons(obj);
    // Called without a check because it returns by itself when the notice has no pickup node.
    processNotification(obj, 6);
    // A result of 1 marks the lowest bit of the lines mask, next to bits set by the readers above;
    // OR keeps those.
    if (dhcp_load_option_120(0) == 1)
        or_reinit_flag(REINIT_LINES, 1);
    dhcp_load_option_15();
    // Must stay last, as it acts on the flags collected by all the steps before it.
    config_reinit();
}
