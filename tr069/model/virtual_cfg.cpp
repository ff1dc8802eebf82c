/* Virtual device: lifecycle, the Monitoring tree held for one request, line statistics. */
#include "model/virtual_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "client/config_store.h"
#include "client/ipc.h"
#include "model/commonNetwork.h"
#include "model/lanDevice.h"
#include "model/wanDevice.h"
#include "phone/cloak.h"
#include "phone/parley.h"
#include "phone/run_root.h"
#include "client/trace.h"
#include "model/bridge.h"
#include "model/qos.h"
#include "model/voice/voice_service.h"

// Owns the one virtual device and passes each stage of its life on to the blocks it is made of.
// virtual_cfg_create makes the blocks, virtual_cfg_init fills them from the configuration and
// Monitoring trees, virtual_cfg_update applies notifications, and virtual_cfg_finalize frees them;
// virtual_device is null before and after. Line and RTP statistics come from text files and are
// stored in the device. The Monitoring tree held for a request has a life of its own, from
// virtual_cfg_ReadMonitoring to virtual_cfg_FreeMonitoring.
VirtualDevice *virtual_device;
int vd_wifi_bands = 2;

/* The Monitoring tree held for one GetParameterValues request (session thread). */
static config_object *held_monitoring;

static config_object *fetch_subtree(const char *node)
{
    config_object *obj = create_config_object(0);
    // On success the tree passes to the caller, who must release it with free_config_object. A
    // tree that could not be filled is released here.
    if (obj && PutConfigGet(node, obj))
        return obj;
    free_config_object(obj);
    return nullptr;
}

// virtual_cfg_ReadMonitoring fetches through this pointer, so another source can be put in place.
// It must return null or a tree that free_config_object can release.
config_object *(*vd_fetch)(const char *node) = fetch_subtree;

const char *config_get_value(config_object *obj, const char *node, const char *param)
{
    return config_lookup(obj, node, param);
}

int config_has_value(config_object *obj, const char *node, const char *param)
{
    return config_get_value(obj, node, param) != nullptr;
}

int config_has_node(config_object *obj, const char *node)
{
    return config_holds(obj, node);
}

// Works on a local copy, so the stored text is not changed by the decryption. A null value gives
// the digest of the empty text.
void vd_secret_digest(const char *stored, char out[VD_DIGEST_TEXT])
{
    char clear[1024];
    snprintf(clear, sizeof clear, "%s", stored ? stored : "");
    if (clear[0])
        decryptConfigurationParameter(1, clear, sizeof clear); /* left as stored when not cloaked */
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Set up front, together with n, so that out is a valid empty text if no digest bytes are
    // produced.
    out[0] = 0;
    EVP_Digest(clear, strlen(clear), d, &n, EVP_sha256(), nullptr);
    // A plain memset on a buffer that is not read again may be optimised away; explicit_bzero is
    // not.
    explicit_bzero(clear, sizeof clear);
    // A pair at i fills positions 2i and 2i + 1 and puts the terminator at 2i + 2, hence the
    // bound. The 32 bytes of SHA-256 need 64 characters and the terminator.
    for (unsigned int i = 0; i < n && 2 * i + 2 < VD_DIGEST_TEXT; i++)
        snprintf(out + 2 * i, 3, "%02x", d[i]);
}

// The caller frees the text; the name is used just for the trace.
char *vd_count_text(const char *name, int n)
{
    char out[16];
    snprintf(out, sizeof out, "%d", n);
    INFO("[%s] Count is %s\n", name, out);
    return strdup(out);
}

int virtual_cfg_create(void)
{
    // A second call keeps the existing device and its data; virtual_cfg_finalize has to run before
    // a new one can be made.
    if (virtual_device) {
        INFO("Virtual Device is already inited\n");
        return 0;
    }
    VirtualDevice *vd = (VirtualDevice *)calloc(1, sizeof *vd);
    if (!vd)
        return 0;
    vd->devinfo = (DeviceInfoBlock *)calloc(1, sizeof *vd->devinfo);
    vd->mngsrv = (ManagementServerParams *)calloc(1, sizeof *vd->mngsrv);
    vd->time = (TimeBlock *)calloc(1, sizeof *vd->time);
    vd->lan = LanDeviceListNew();
    vd->wan = WanDeviceListNew();
    vd->common = CommonNetworkNew();
    // Without lines the voice pointer stays null, which is why init and update test it.
    if (VD_LINES != 0)
        vd->voice = voice_block_create();
    vd->bridges = bridge_block_create();
    vd->ifaces = bridge_iface_list_create();
    vd->qos = qos_block_create();
    // Published last, so that code going through virtual_device does not meet a device whose block
    // pointers are still unset.
    virtual_device = vd;
    return 0;
}

int virtual_cfg_init(config_object *config, config_object *monitoring)
{
    INFO("Virtial cfg init\n");
    VirtualDevice *vd = virtual_device;
    if (!vd) {
        INFO("Virtual Device is not created\n");
        return 1;
    }
    snprintf(vd->DeviceSummary, sizeof vd->DeviceSummary, "%s", "InternetGatewayDevice:1.0[](Baseline:1)");
    if (vd->devinfo)
        devinfo_load(vd->devinfo, config, monitoring);
    init_management_server(vd->mngsrv, config, monitoring);
    // Appends queues and classifications to the block, so init should run once for each created
    // device.
    qos_load(vd->qos, config, monitoring);
    if (vd->voice)
        voice_block_load(vd->voice, config, monitoring);
    LanDeviceInit(vd->lan, config, monitoring);
    WanDeviceInit(vd->wan, config, monitoring);
    bridge_load(vd->bridges, config, monitoring);
    CommonNetworkInit(vd->common, config, monitoring);
    return 0;
}

// Voice, LAN, common network and bridges take part in an update. Device info, management server,
// WAN and QoS are left untouched here.
int virtual_cfg_update(CwmpContext *ctx, config_object *notify, config_object *monitoring)
{
    VirtualDevice *vd = virtual_device;
    if (!vd) {
        INFO("Virtual Device is not created\n");
        return 1;
    }
    if (vd->voice)
        voice_block_apply_notify(ctx, notify, vd->voice);
    LanDeviceUpdate(vd->lan, ctx, notify, monitoring);
    CommonNetworkUpdate(vd->common, ctx, notify);
    bridge_apply_notify(ctx, notify, vd->bridges);
    return 0;
}

int virtual_cfg_finalize(void)
{
    VirtualDevice *vd = virtual_device;
    if (!vd) {
        INFO("Virtual Device is already finalize\n");
        return 0;
    }
    // Cleared before anything is freed, so a getter called during the teardown finds no device
    // instead of freed blocks. The held Monitoring tree is not part of the device and needs its
    // own virtual_cfg_FreeMonitoring.
    virtual_device = nullptr;
    free(vd->devinfo);
    if (vd->mngsrv) {
        free(vd->mngsrv);
        INFO("Management Server config finalized\n");
    }
    free(vd->time);
    LanDeviceListFinalize(vd->lan);
    WanDeviceFinalize(vd->wan);
    CommonNetworkFinalize(vd->common);
    voice_block_free(vd->voice);
    bridge_block_free(vd->bridges);
    bridge_iface_list_free(vd->ifaces);
    qos_block_free(vd->qos);
    free(vd);
    return 0;
}

void virtual_cfg_UpdateCalls(void)
{
    if (virtual_device)
        voice_update_calls(virtual_device->voice);
}

// A position here is the index into LineStatistics::value, and the names are also the keys looked
// for in the line files.
static const char *const line_stat_names[VD_LINE_STATS] = {
    "Status", "CallState", "BytesReceived", "BytesSent", "PacketsReceived", "PacketsSent", "PacketsLost",
    "IncomingCallsAnswered", "IncomingCallsConnected", "IncomingCallsFailed", "IncomingCallsReceived",
    "OutgoingCallsAnswered", "OutgoingCallsAttempted", "OutgoingCallsConnected", "OutgoingCallsFailed",
    "TotalCallTime"};

static void read_line_file(int line, LineStatistics *ls)
{
    char device[64], path[512];
    snprintf(device, sizeof device, "/tmp/monitoring_line%d", line);
    if (run_root_path(path, sizeof path, device) != 0)
        return;
    FILE *f = fopen(path, "r");
    // A missing file leaves the values of the previous reading in place.
    if (!f)
        return;
    char *text = nullptr;
    size_t cap = 0;
    while (getline(&text, &cap, f) > 0) {
        char *save = nullptr;
        for (char *item = strtok_r(text, "|\r\n", &save); item; item = strtok_r(nullptr, "|\r\n", &save)) {
            // Splits at the first "=", so a value may contain more of them: from
            // "Status=Up|CallState=Idle" come two items, stored at 0 and 1. Items without "=" and
            // unknown names are passed over.
            char *eq = strchr(item, '=');
            if (!eq)
                continue;
            *eq = 0;
            for (int i = 0; i < VD_LINE_STATS; i++)
                if (strcmp(item, line_stat_names[i]) == 0)
                    snprintf(ls->value[i], VD_TEXT, "%.1023s", eq + 1);
        }
    }
    // getline reuses and grows one buffer for all lines, so it is freed once, after the loop.
    free(text);
    fclose(f);
}

// Each line holds a line number, a session number and then the values. "0 0 5 9" puts 5 into
// lines[0].rtp[0][0] and 9 into lines[0].rtp[0][1].
static void read_rtp_file(VirtualDevice *vd)
{
    char path[512];
    if (run_root_path(path, sizeof path, "/tmp/.stats_all_rtp") != 0)
        return;
    FILE *f = fopen(path, "r");
    if (!f)
        return;
    char *text = nullptr;
    size_t cap = 0;
    while (getline(&text, &cap, f) > 0) {
        char *save = nullptr;
        char *line = strtok_r(text, " \t\r\n", &save);
        char *session = line ? strtok_r(nullptr, " \t\r\n", &save) : nullptr;
        if (!session)
            continue;
        char *end1, *end2;
        long l = strtol(line, &end1, 10), s = strtol(session, &end2, 10);
        // Text left after the number marks a token that is not a plain integer, such as a heading,
        // and the row is skipped. The range tests keep l and s inside the arrays they index below.
        if (*end1 || *end2 || l < 0 || l >= VD_LINES || s < 0 || s >= VD_RTP_SESSIONS)
            continue;
        for (int i = 0; i < VD_RTP_VALUES; i++) {
            char *v = strtok_r(nullptr, " \t\r\n", &save);
            // A short row leaves the remaining values as they were.
            if (!v)
                break;
            snprintf(vd->lines[l].rtp[s][i], VD_TEXT, "%.1023s", v);
        }
    }
    free(text);
    fclose(f);
}

void virtual_cfg_read_line_files(void)
{
    VirtualDevice *vd = virtual_device;
    if (!vd)
        return;
    for (int n = 0; n < VD_LINES; n++)
        read_line_file(n, &vd->lines[n]);
    read_rtp_file(vd);
}

void virtual_cfg_UpdateLineStats(void)
{
    const uint8_t ask[2] = {68, 0};
    MsgSend(ask, 5, sizeof ask);
    // The message brings no result back here. After the pause, whatever the files then hold is
    // taken.
    client_sleep_scaled(2);
    virtual_cfg_read_line_files();
}

void virtual_cfg_UpdateNetworkStats(void)
{
    if (VirtualDevice *vd = virtual_device) {
        LanStatsRefresh(vd->lan);
        WanStatsRefresh(vd->wan);
    }
}

void virtual_cfg_ReadMonitoring(void)
{
    // Releases the earlier tree first, so repeated reads do not pile up; if the fetch fails, the
    // held pointer is null and not an outdated tree.
    virtual_cfg_FreeMonitoring();
    held_monitoring = vd_fetch("Monitoring");
}

void virtual_cfg_FreeMonitoring(void)
{
    free_config_object(held_monitoring);
    held_monitoring = nullptr;
}

config_object *virtual_cfg_GetMonitoring(void)
{
    // Lent, not given: the caller must not free it, and it is valid until the next read or free.
    // It may be null.
    return held_monitoring;
}

// Returns -1 when the value is already stored. 0 covers both a stored change and a request that
// was ignored because the name is not accepted or there is no device.
int virtual_cfg_SetManagementServerParam(const char *name, const char *value)
{
    static const char *const accepted[] = {"URL",
                                           "PeriodicInformEnable",
                                           "PeriodicInformInterval",
                                           "ConnectionRequestURL",
                                           "ConnectionRequestUsername",
                                           "ConnectionRequestPassword",
                                           "UDPConnectionRequestAddress",
                                           "NATDetected"};
    bool ok = false;
    for (const char *a : accepted)
        ok = ok || (name && strcmp(name, a) == 0);
    VirtualDevice *vd = virtual_device;
    if (!ok || !vd || !vd->mngsrv)
        return 0;
    // A name added to the accepted list must also be known to mngsrv_param_index, because the
    // result indexes the values directly.
    int i = mngsrv_param_index(name);
    char *stored = vd->mngsrv->value[i];
    if (strcmp(stored, value ? value : "") == 0)
        return -1;
    snprintf(stored, VD_TEXT, "%.1023s", value ? value : "");
    // These two alone are reported as changed from here, for example as
    // InternetGatewayDevice.ManagementServer.NATDetected. The value is stored first, so anyone
    // reading it during the report gets the new one.
    if (strcmp(name, "NATDetected") == 0 || strcmp(name, "UDPConnectionRequestAddress") == 0) {
        char path[128];
        snprintf(path, sizeof path, "%s.%s", "InternetGatewayDevice.ManagementServer", name);
        if (CwmpContext *ctx = cwmp_get_context())
            cwmp_value_changed(ctx, path);
    }
    return 0;
}
