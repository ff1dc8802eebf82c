/* Supplementary services: readers, local or server-side mode, pending server actions. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "init_config/init_config.h"
#include "core/pbx_ports.h"

// Loads an account's supplementary services from the configuration and settles whether a service
// is off, handled locally or handled by the server. processSupplementaryServices runs the readers
// in turn; the forwards share parse_forward, while DND and CLIR share parse_switch. Both compare
// the mode before and after the read and, on the changes that concern the server, store an action
// in vas_actions and raise REINIT_VAS for the line. The accessors further down work on accounts
// under config_mutex, while the pending actions have their own vas_mutex.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

/* Pending server actions: 0 none, 1 switch on, 2 switch off. Guarded by vas_mutex. */
static uint8_t vas_actions[VOIP_ACCOUNTS][VOIP_SERVICES];

// Indexed by service number for both reading and writing nodes, so the order must match the VAS_
// constants. The forwards come first: the tests against VAS_CFNR rely on that to tell which
// services have a number.
static const char *const service_groups[VOIP_SERVICES] = {"CFU", "CFB", "CFNR", "DND", "CLIR"};

const char *vas_mode_name(int mode)
{
    switch (mode) {
    case VAS_DISABLED: return "Disabled";
    case VAS_LOCAL: return "Local";
    case VAS_REMOTE: return "Remote";
    default: return "Unknown";
    }
}

static int valid(int account, int service)
{
    return account >= 0 && account < VOIP_ACCOUNTS && service >= 0 && service < VOIP_SERVICES;
}

// There is one slot per account and service, so a new action replaces one still pending: 1
// followed by 2 leaves only 2.
void setVASRemoteAction(int account, int service, int action)
{
    if (!valid(account, service))
        return;
    pthread_mutex_lock(&vas_mutex);
    vas_actions[account][service] = (uint8_t)action;
    pthread_mutex_unlock(&vas_mutex);
}

// Reading does not consume the action; it stays until it is overwritten or cleared. A bad index
// gives 0, the same as no action.
int getVASRemoteAction(int account, int service)
{
    if (!valid(account, service))
        return 0;
    pthread_mutex_lock(&vas_mutex);
    int a = vas_actions[account][service];
    pthread_mutex_unlock(&vas_mutex);
    return a;
}

void clearVASRemoteActions(int account)
{
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return;
    pthread_mutex_lock(&vas_mutex);
    // sizeof covers this account's row alone, so actions of other accounts stay pending.
    memset(vas_actions[account], 0, sizeof vas_actions[account]);
    pthread_mutex_unlock(&vas_mutex);
}

void clearAllVASRemoteActions(void)
{
    pthread_mutex_lock(&vas_mutex);
    memset(vas_actions, 0, sizeof vas_actions);
    pthread_mutex_unlock(&vas_mutex);
}

// One bit per line: account 2 raises 1 << 2 = 4. An account out of range is ignored, which also
// avoids an invalid shift.
void set_line_flag(int account)
{
    if (account >= 0 && account < VOIP_ACCOUNTS)
        or_reinit_flag(REINIT_VAS, 1 << account);
}

static void log_mode_change(const char *reader, int prev, int now)
{
    LOG_I("%s(): mode: prev: %s, new: %s\n", reader, vas_mode_name(prev), vas_mode_name(now));
}

/* CFU, CFB, CFNR: decides local or server-side handling after the read. */
static void parse_forward(config_object *obj, const char *base, struct account_config *acc,
                          int account, int service, const char *reader)
{
    if (!obj || !base || !acc) {
        LOG_E("%s(): invalid pointers", reader);
        return;
    }
    char node[192];
    snprintf(node, sizeof node, "%s.%s", base, service_groups[service]);
    struct vas_service_cfg *s = &acc->vas[service];
    int prev = s->mode;
    char old_number[51];
    // Saved before the read below overwrites s->number, since the later choice of action needs
    // both the old and the new number.
    snprintf(old_number, sizeof old_number, "%s", s->number);
    int enable;
    // Enable gives 0 or 1 and is stored as the mode, so the code counts on VAS_DISABLED being 0
    // and VAS_LOCAL being 1. A service at VAS_REMOTE drops to VAS_LOCAL on "true" and is raised
    // again below. Without Enable the earlier mode stays.
    if (cfg_read_bool(obj, node, "Enable", &enable))
        s->mode = enable;
    cfg_read_text(obj, node, "Number", s->number, sizeof s->number);
    if (service == VAS_CFNR)
        cfg_read_int(obj, node, "Timeout", &s->timeout);
    cfg_read_text(obj, node, "RemoteOnCode", s->on_code, sizeof s->on_code);
    cfg_read_text(obj, node, "RemoteOffCode", s->off_code, sizeof s->off_code);

    // A forward with no number is no forward: its 302 would send the caller nowhere.
    if (s->mode != VAS_DISABLED && s->number[0] == '\0') {
        LOG_W("%s(): account %d: on without a number, taken as off\n", reader, account + 1);
        s->mode = VAS_DISABLED;
    }
    // Server-side handling needs both codes, one for each direction. If either is empty the
    // service stays local and no action is queued.
    if (s->mode == VAS_LOCAL && (!s->on_code[0] || !s->off_code[0])) {
        log_mode_change(reader, prev, VAS_LOCAL);
        return;
    }
    if (s->mode == VAS_LOCAL) {
        // An action is queued when the forward was off or a nonempty earlier number was replaced.
        // From VAS_REMOTE with "100", reading "100" again queues nothing, while "200" queues
        // action 1.
        if ((old_number[0] && strncasecmp(old_number, s->number, 50) != 0) || prev == VAS_DISABLED) {
            setVASRemoteAction(account, service, 1);
            set_line_flag(account);
        }
        s->mode = VAS_REMOTE;
        log_mode_change(reader, prev, VAS_REMOTE);
        return;
    }
    // Also reached when the number was emptied: the mode was forced off above, and with prev at
    // VAS_REMOTE action 2 is queued. A forward that was local goes off without one.
    if (s->mode == VAS_DISABLED && prev == VAS_REMOTE) {
        setVASRemoteAction(account, service, 2);
        set_line_flag(account);
        log_mode_change(reader, VAS_REMOTE, VAS_DISABLED);
    }
}

/* DND, CLIR: as the forward services, without a number. */
static void parse_switch(config_object *obj, const char *node, struct account_config *acc,
                         int account, int service, const char *reader)
{
    // Takes a finished node path and does not test its pointers; the DND and CLIR readers do that
    // through CHECK_POINTERS first.
    struct vas_service_cfg *s = &acc->vas[service];
    int prev = s->mode;
    int enable;
    if (cfg_read_bool(obj, node, "Enable", &enable))
        s->mode = enable;
    if (service == VAS_CLIR) {
        // The first 11 characters are compared without regard to case. Any other text gives 0, and
        // an absent Mode keeps the stored value.
        const char *m = cfg_value(obj, node, "Mode");
        if (m)
            s->from_contact = strncasecmp(m, "FromContact", 11) == 0;
    }
    cfg_read_text(obj, node, "RemoteOnCode", s->on_code, sizeof s->on_code);
    cfg_read_text(obj, node, "RemoteOffCode", s->off_code, sizeof s->off_code);

    if (s->mode == VAS_LOCAL && (!s->on_code[0] || !s->off_code[0])) {
        log_mode_change(reader, prev, VAS_LOCAL);
    } else if (s->mode == VAS_LOCAL) {
        // With no number to compare, only the step from off to on queues action 1. Rereading
        // "true" at VAS_REMOTE just restores that mode.
        if (prev == VAS_DISABLED) {
            setVASRemoteAction(account, service, 1);
            set_line_flag(account);
        }
        s->mode = VAS_REMOTE;
        log_mode_change(reader, prev, VAS_REMOTE);
    } else if (s->mode == VAS_DISABLED && prev == VAS_REMOTE) {
        setVASRemoteAction(account, service, 2);
        set_line_flag(account);
        log_mode_change(reader, VAS_REMOTE, VAS_DISABLED);
    }
}

// Expects variables called obj, base and acc, and returns without a value, so it fits void
// functions only. It also declares node for the lines that follow; wrapping it in a block of its
// own would hide that buffer from them.
#define CHECK_POINTERS(name)                          \
    if (!obj || !base || !acc) {                      \
        LOG_E("%s(): invalid pointers", name);        \
        return;                                       \
    }                                                 \
    char node[192];

void parseAdditionalServiceCommon(config_object *obj, const char *base, struct account_config *acc, int account)
{
    CHECK_POINTERS("parseAdditionalServiceCommon");
    snprintf(node, sizeof node, "%s.Common", base);
    int prev = acc->ras_sync;
    cfg_read_bool(obj, node, "RASSyncEnable", &acc->ras_sync);
    // Flagged only on a real difference, so rereading the same setting does not disturb the line.
    if (prev != acc->ras_sync)
        set_line_flag(account);
    LOG_I("%s(): VAS remote sync enable prev: %d, curr: %d", "parseAdditionalServiceCommon", prev, acc->ras_sync);
}

void parseAdditionalServiceCallWaiting(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServiceCallWaiting");
    // The record is attached by processSupplementaryServices; without it there is nowhere to store
    // the setting.
    if (!acc->call_features)
        return;
    snprintf(node, sizeof node, "%s.CallWaiting", base);
    cfg_read_bool(obj, node, "Enable", &acc->call_features->call_waiting);
    acc->call_features->reserved = 0;
}

void parseAdditionalServiceCFU(config_object *obj, const char *base, struct account_config *acc, int account)
{
    parse_forward(obj, base, acc, account, VAS_CFU, "parseAdditionalServiceCFU");
}

void parseAdditionalServiceCFB(config_object *obj, const char *base, struct account_config *acc, int account)
{
    // No pointer check is needed in the forward wrappers, because parse_forward makes its own and
    // logs the reader name passed here.
    parse_forward(obj, base, acc, account, VAS_CFB, "parseAdditionalServiceCFB");
}

void parseAdditionalServiceCFNR(config_object *obj, const char *base, struct account_config *acc, int account)
{
    parse_forward(obj, base, acc, account, VAS_CFNR, "parseAdditionalServiceCFNR");
}

void parseAdditionalServiceStopDialAtHash(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServiceStopDialAtHash");
    snprintf(node, sizeof node, "%s.StopDialAtHash", base);
    cfg_read_bool(obj, node, "Enable", &acc->stop_dial_at_hash);
}

void parseAdditionalServiceIntercom(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServiceIntercom");
    snprintf(node, sizeof node, "%s.Intercom", base);
    cfg_read_bool(obj, node, "Enable", &acc->intercom.enabled);
    cfg_read_bool(obj, node, "GenTone", &acc->intercom.tone);
    cfg_read_bool(obj, node, "Mute", &acc->intercom.mute);
    cfg_read_bool(obj, node, "Priority", &acc->intercom.priority);
}

void parseAdditionalServiceDND(config_object *obj, const char *base, struct account_config *acc, int account)
{
    CHECK_POINTERS("parseAdditionalServiceDND");
    snprintf(node, sizeof node, "%s.DND", base);
    parse_switch(obj, node, acc, account, VAS_DND, "parseAdditionalServiceDND");
}

void parseAdditionalServicePickup(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServicePickup");
    snprintf(node, sizeof node, "%s.Pickup", base);
    cfg_read_bool(obj, node, "Enable", &acc->pickup.enabled);
    const char *m = cfg_value(obj, node, "Mode");
    // Only the start of the text is compared, without regard to case. An absent or unknown Mode
    // leaves the earlier pickup mode in place.
    if (m && strncasecmp(m, "FeatureCode", 11) == 0)
        acc->pickup.mode = 1;
    else if (m && strncasecmp(m, "Replaces", 8) == 0)
        acc->pickup.mode = 2;
    cfg_read_text(obj, node, "Code", acc->pickup.code, sizeof acc->pickup.code);
    cfg_read_bool(obj, node, "CodeWithHash", &acc->pickup.code_with_hash);
}

void parseAdditionalServiceCLIR(config_object *obj, const char *base, struct account_config *acc, int account)
{
    CHECK_POINTERS("parseAdditionalServiceCLIR");
    snprintf(node, sizeof node, "%s.CLIR", base);
    parse_switch(obj, node, acc, account, VAS_CLIR, "parseAdditionalServiceCLIR");
}

void parseAdditionalServiceAutoAnswer(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServiceAutoAnswer");
    snprintf(node, sizeof node, "%s.AutoAnswer", base);
    cfg_read_bool(obj, node, "Enable", &acc->autoanswer.enabled);
    cfg_read_int(obj, node, "Delay", &acc->autoanswer.delay);
    cfg_read_bool(obj, node, "GenTone", &acc->autoanswer.tone);
    cfg_read_bool(obj, node, "Mute", &acc->autoanswer.mute);
    cfg_read_bool(obj, node, "Priority", &acc->autoanswer.priority);
}

void parseAdditionalServiceNotifyEvents(config_object *obj, const char *base, struct account_config *acc)
{
    CHECK_POINTERS("parseAdditionalServiceNotifyEvents");
    snprintf(node, sizeof node, "%s.NotifyEvents", base);
    cfg_read_bool(obj, node, "Enable", &acc->notify_events.enabled);
    cfg_read_bool(obj, node, "GenTone", &acc->notify_events.tone);
    cfg_read_bool(obj, node, "Priority", &acc->notify_events.priority);
}

void processSupplementaryServices(config_object *obj, int account)
{
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return;
    char base[128];
    // Node names count accounts from 1, so account 0 reads "Account1".
    snprintf(base, sizeof base, "config.VoIP.Accounts.Account%d.SupplementaryServices", account + 1);
    struct account_config *a = &accounts[account];
    // Must come before the CallWaiting reader, which returns without reading while this pointer is
    // null.
    a->call_features = &call_features_records[account];
    parseAdditionalServiceCommon(obj, base, a, account);
    parseAdditionalServiceCallWaiting(obj, base, a);
    parseAdditionalServiceCFU(obj, base, a, account);
    parseAdditionalServiceCFB(obj, base, a, account);
    parseAdditionalServiceCFNR(obj, base, a, account);
    parseAdditionalServiceStopDialAtHash(obj, base, a);
    parseAdditionalServiceIntercom(obj, base, a);
    parseAdditionalServiceDND(obj, base, a, account);
    parseAdditionalServicePickup(obj, base, a);
    parseAdditionalServiceCLIR(obj, base, a, account);
    parseAdditionalServiceAutoAnswer(obj, base, a);
    parseAdditionalServiceNotifyEvents(obj, base, a);
}

/* --- accessors (config_mutex) --- */

int getVASMode(int account, int service)
{
    // -1 is not one of the named modes, so a caller can tell a bad index from a service that is
    // off.
    if (!valid(account, service))
        return -1;
    pthread_mutex_lock(&config_mutex);
    const struct vas_service_cfg *s = &accounts[account].vas[service];
    // Whatever set it, a forward without a number is off (logged where it was set).
    int m = service <= VAS_CFNR && s->number[0] == '\0' ? VAS_DISABLED : s->mode;
    pthread_mutex_unlock(&config_mutex);
    return m;
}

// Output is cut to len - 1 characters and terminated. A null buffer or zero length is skipped, so
// the getters can pass their arguments on unchecked.
static void copy_field(char *buf, size_t len, const char *src)
{
    if (!buf || len == 0)
        return;
    snprintf(buf, len, "%s", src);
}

// Only the forwards have a number. Other services and bad indexes give an empty string, so the
// caller's buffer never keeps old text. The copy is made under the lock, and no pointer into
// accounts leaves the function.
void getVASNumber(int account, int service, char *buf, size_t len)
{
    if (!valid(account, service) || service > VAS_CFNR) {
        LOG_E("%s", "getVASNumber");
        copy_field(buf, len, "");
        return;
    }
    pthread_mutex_lock(&config_mutex);
    copy_field(buf, len, accounts[account].vas[service].number);
    pthread_mutex_unlock(&config_mutex);
}

// Accepts DND and CLIR too, since these have codes though they have no number.
void getVASRemoteOnCode(int account, int service, char *buf, size_t len)
{
    if (!valid(account, service)) {
        LOG_E("%s", "getVASRemoteOnCode");
        copy_field(buf, len, "");
        return;
    }
    pthread_mutex_lock(&config_mutex);
    copy_field(buf, len, accounts[account].vas[service].on_code);
    pthread_mutex_unlock(&config_mutex);
}

void getVASRemoteOffCode(int account, int service, char *buf, size_t len)
{
    if (!valid(account, service)) {
        LOG_E("%s", "getVASRemoteOffCode");
        copy_field(buf, len, "");
        return;
    }
    pthread_mutex_lock(&config_mutex);
    copy_field(buf, len, accounts[account].vas[service].off_code);
    pthread_mutex_unlock(&config_mutex);
}

int getCFNRTimeout(int account)
{
    // A bad account gives 0, which looks the same as a stored timeout of 0.
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return 0;
    pthread_mutex_lock(&config_mutex);
    int t = accounts[account].vas[VAS_CFNR].timeout;
    pthread_mutex_unlock(&config_mutex);
    return t;
}

// Stores value directly as the mode, then writes it to obj once the lock is released. VAS_REMOTE
// is written as "true"; when parse_switch reads that back with both codes set, it passes through
// VAS_LOCAL to VAS_REMOTE and queues nothing, because prev was already VAS_REMOTE.
void setVASModeFromServer(int account, int service, config_object *obj, int value)
{
    if (!obj) {
        LOG_E("%s(): invalid pointers\n", "setVASModeFromServer");
        return;
    }
    if (!valid(account, service))
        return;
    pthread_mutex_lock(&config_mutex);
    accounts[account].vas[service].mode = value;
    pthread_mutex_unlock(&config_mutex);
    char node[128];
    snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.SupplementaryServices.%s", account + 1,
             service_groups[service]);
    // Written in the form the readers take back: Enable is true only as "true".
    obj->add(obj, node, "Enable", value ? "true" : "false");
}

// Writes a differing number to obj only; accounts keeps the old one, so a later read by
// parse_forward can still see the difference. An empty number is ignored rather than clearing the
// forward. changed is set to 1 on a difference and otherwise left alone, so the caller must
// initialise it and can gather several calls in one variable.
void updateVASNumber(int account, int service, const char *number, config_object *obj, int *changed)
{
    if (!obj || !number || !changed) {
        LOG_E("%s(): invalid incoming data pointers", "updateVASNumber");
        return;
    }
    if (!valid(account, service) || service > VAS_CFNR || number[0] == '\0')
        return;
    pthread_mutex_lock(&config_mutex);
    int differs = strcmp(number, accounts[account].vas[service].number) != 0;
    // The lock covers just the comparison and is released before obj->add is called.
    pthread_mutex_unlock(&config_mutex);
    if (!differs)
        return;
    char node[128];
    snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.SupplementaryServices.%s", account + 1,
             service_groups[service]);
    obj->add(obj, node, "Number", number);
    *changed = 1;
}

void resetVASRemote(int account)
{
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return;
    for (int s = 0; s < VOIP_SERVICES; s++) {
        // getVASMode reports a forward without a number as off, so such a forward is skipped even
        // if its stored mode is VAS_REMOTE.
        if (getVASMode(account, s) != VAS_REMOTE)
            continue;
        char code[128];
        getVASRemoteOffCode(account, s, code, sizeof code);
        // The off code is dialled right away, while switching on again is left pending as action
        // 1, with the line flagged for it. The stored mode stays VAS_REMOTE throughout.
        create_outgoing_call(account, code, 1);
        setVASRemoteAction(account, s, 1);
        set_line_flag(account);
    }
}
