/* Settings record, key table, addressing rules, acs.conf, OUI and the write-back. */
#include "client/settings.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "client/config_store.h"
#include "phone/cloak.h"
#include "phone/run_root.h"
#include "client/trace.h"

// Reads the client's configuration trees into an AcsSettings record and turns such a record back
// into a configuration request. TR-069 keys are found through key_table in both directions; trace,
// WAN and board values are looked up by literal node names. Passwords are clear text in the
// record, so settings_read decrypts them and settings_write_back encrypts them again.
// settings_read only stores the trace options; settings_apply_trace hands them to the trace
// writer. Separately, wan_addressing_read gathers the fields from which wan_acs_from_dhcp decides,
// and acs_conf_read takes a URL and credentials from a text file.
AcsSettings acs_settings;

// Indexed by the enum, so each value below KEY_COUNT needs an entry: a gap would hold null
// pointers that the range check in tr069_key can't notice.
static const tr069_key_place key_table[KEY_COUNT] = {
    [KEY_ENABLE] = {TR069_NODE_COMMON, "Enable"},
    [KEY_URL] = {TR069_NODE_COMMON, "URL"},
    [KEY_USERNAME] = {TR069_NODE_COMMON, "Username"},
    [KEY_PASSWORD] = {TR069_NODE_COMMON, "Password"},
    [KEY_INTERFACE] = {TR069_NODE_COMMON, "Interface"},
    [KEY_NAT_MODE] = {TR069_NODE_COMMON, "NATMode"},
    [KEY_NAT_ADDRESS] = {TR069_NODE_COMMON, "NATAddress"},
    [KEY_NAT_DETECTED] = {TR069_NODE_COMMON, "NATDetected"},
    [KEY_STUN_ENABLE] = {TR069_NODE_COMMON, "STUNEnable"},
    [KEY_STUN_SERVER_ADDRESS] = {TR069_NODE_COMMON, "STUNServerAddress"},
    [KEY_STUN_SERVER_PORT] = {TR069_NODE_COMMON, "STUNServerPort"},
    [KEY_STUN_MIN_KEEPALIVE] = {TR069_NODE_COMMON, "STUNMinimumKeepAlivePeriod"},
    [KEY_STUN_MAX_KEEPALIVE] = {TR069_NODE_COMMON, "STUNMaximumKeepAlivePeriod"},
    [KEY_UDP_CONNREQ_ADDRESS] = {TR069_NODE_COMMON, "UDPConnectionRequestAddress"},
    [KEY_CONNREQ_URL_COMMON] = {TR069_NODE_COMMON, "ConnectionRequestURL"},
    [KEY_PERIODIC_ENABLE] = {TR069_NODE_PERIODIC, "Enable"},
    [KEY_PERIODIC_INTERVAL] = {TR069_NODE_PERIODIC, "Interval"},
    [KEY_PERIODIC_TIME] = {TR069_NODE_PERIODIC, "Time"},
    [KEY_PARAMETER_KEY] = {TR069_NODE_PERIODIC, "ParameterKey"},
    [KEY_CONNREQ_USERNAME] = {TR069_NODE_CONNREQ, "Username"},
    [KEY_CONNREQ_PASSWORD] = {TR069_NODE_CONNREQ, "Password"},
    [KEY_CONNREQ_URL] = {TR069_NODE_CONNREQ, "URL"},
};

const tr069_key_place *tr069_key(enum tr069_key key)
{
    return key >= 0 && key < KEY_COUNT ? &key_table[key] : nullptr;
}

const char *tr069_key_value(config_object *obj, enum tr069_key key)
{
    const tr069_key_place *k = tr069_key(key);
    return k ? config_lookup(obj, k->node, k->param) : nullptr;
}

// Null becomes the empty text, and a long value is cut to cap - 1 bytes plus the terminator.
static void copy_text(char *out, size_t cap, const char *v)
{
    snprintf(out, cap, "%s", v ? v : "");
}

// Only the exact lower-case word counts: "True", "1" and a missing key read as 0.
static int is_true(const char *v)
{
    return v && strcmp(v, "true") == 0;
}

int settings_nat_mode(const char *text)
{
    if (!text)
        return 0;
    if (strcasecmp(text, "Manual") == 0)
        return 1;
    if (strcasecmp(text, "STUN") == 0)
        return 2;
    return 0;
}

void settings_decrypt(const char *stored, char *out, size_t cap)
{
    copy_text(out, cap, stored);
    int r = decryptConfigurationParameter(1, out, cap);
    // A failed call may leave the stored text in out; clearing it keeps the encrypted form from
    // being used as the password.
    if (r != 0) {
        ERROR("Can't decrypt a password: %s\n", getCryptoAPIError(r));
        out[0] = 0;
    }
}

// A node missing from obj leaves its fields unchanged, so a partial tree can be applied over
// earlier values. Inside a node that is present, a missing Enable becomes 0 and a missing Mode
// empty.
void settings_read_trace(AcsSettings *s, config_object *obj)
{
    if (config_holds(obj, "config.Trace.Common")) {
        s->TraceEnable = is_true(config_lookup(obj, "config.Trace.Common", "Enable"));
        // TraceMode has five bytes, so "Console" is stored as "Cons", the four letters
        // trace_configure compares.
        copy_text(s->TraceMode, sizeof s->TraceMode, config_lookup(obj, "config.Trace.Common", "Mode"));
    }
    if (config_holds(obj, "config.Trace.TR069")) {
        // The bits match the flags the trace macros pass to trace_message. Error and Info both
        // true give 4 + 2, stored as the text "6".
        static const struct {
            const char *name;
            int bit;
        } bits[] = {{"Fatal", 8}, {"Error", 4}, {"Info", 2}, {"Debug", 1}};
        int mask = 0;
        for (const auto &b : bits)
            if (is_true(config_lookup(obj, "config.Trace.TR069", b.name)))
                mask |= b.bit;
        snprintf(s->TraceMask, sizeof s->TraceMask, "%d", mask);
    }
}

void settings_apply_trace(const AcsSettings *s)
{
    trace_configure(s->TraceEnable, s->TraceMode, s->TraceMask);
}

// Upper-cases while collecting, so "00-1a-2b-3c-4d-5e" gives "001A2B". A null mac skips the loop
// and ends as the empty text.
void mac_to_oui(const char *mac, char *out, size_t cap)
{
    char hex[7];
    int n = 0;
    for (const char *p = mac; p && *p && n < 6; p++)
        if (isxdigit((unsigned char)*p))
            hex[n++] = (char)toupper((unsigned char)*p);
    hex[n] = 0;
    copy_text(out, cap, n == 6 ? hex : "");
}

void manufacturer_oui(const char *board, const char *wan_mac, const char *base_mac, char *out, size_t cap)
{
    static const struct {
        const char *board;
        bool wan;
    } models[] = {{"ZD-210", true}, {"ZD-210P", true}, {"ZD-250", false}, {"ZD-250P", false},
                  {"ZD-270", false}, {"ZD-270P", false}};
    for (const auto &m : models) {
        // A listed board returns from here even when its MAC is too short; out is then empty and
        // the fixed value below isn't used.
        if (board && strcasecmp(board, m.board) == 0) {
            mac_to_oui(m.wan ? wan_mac : base_mac, out, cap);
            return;
        }
    }
    copy_text(out, cap, "5E0D2A");
}

// Absent keys become 0 or empty text, except for the trace fields, which keep their values when
// their node is absent. ConnectionRequestURL isn't touched.
void settings_read(AcsSettings *s, config_object *common, config_object *monitoring)
{
    s->Enable = is_true(tr069_key_value(common, KEY_ENABLE));
    s->PeriodicInformEnable = is_true(tr069_key_value(common, KEY_PERIODIC_ENABLE));
    const char *v = tr069_key_value(common, KEY_PERIODIC_INTERVAL);
    s->PeriodicInformInterval = v ? atoi(v) : 0;
    copy_text(s->URL, sizeof s->URL, tr069_key_value(common, KEY_URL));
    copy_text(s->Username, sizeof s->Username, tr069_key_value(common, KEY_USERNAME));
    settings_decrypt(tr069_key_value(common, KEY_PASSWORD), s->Password, sizeof s->Password);
    copy_text(s->ConnectionRequestUsername, sizeof s->ConnectionRequestUsername,
              tr069_key_value(common, KEY_CONNREQ_USERNAME));
    settings_decrypt(tr069_key_value(common, KEY_CONNREQ_PASSWORD), s->ConnectionRequestPassword,
                     sizeof s->ConnectionRequestPassword);

    /* Every NAT and STUN value is read whatever the mode, so that a notice repeating them
     * compares equal. */
    s->NATMode = settings_nat_mode(tr069_key_value(common, KEY_NAT_MODE));
    v = tr069_key_value(common, KEY_STUN_ENABLE);
    s->STUNEnable = v ? atoi(v) : 0;
    copy_text(s->NATAddress, sizeof s->NATAddress, tr069_key_value(common, KEY_NAT_ADDRESS));
    copy_text(s->STUNServerAddress, sizeof s->STUNServerAddress, tr069_key_value(common, KEY_STUN_SERVER_ADDRESS));
    v = tr069_key_value(common, KEY_STUN_SERVER_PORT);
    s->STUNServerPort = v ? atoi(v) : 0;
    v = tr069_key_value(common, KEY_STUN_MAX_KEEPALIVE);
    s->STUNMaximumKeepAlivePeriod = v ? atoi(v) : 0;
    v = tr069_key_value(common, KEY_STUN_MIN_KEEPALIVE);
    s->STUNMinimumKeepAlivePeriod = v ? atoi(v) : 0;
    // Runs after the addresses are read, so NATMode leaves this function as 1 or 2 only when the
    // address that mode needs is present.
    if (s->NATMode == 1 && !s->NATAddress[0]) {
        INFO("NAT Address is empty! NATMode is Off!\n");
        s->NATMode = 0;
    } else if (s->NATMode == 2) {
        // A negative maximum takes the minimum: -1 with a minimum of 30 gives 30. Zero is kept.
        if (s->STUNMaximumKeepAlivePeriod < 0)
            s->STUNMaximumKeepAlivePeriod = s->STUNMinimumKeepAlivePeriod;
        if (!s->STUNServerAddress[0]) {
            INFO("STUN Server Address is empty! NAT Mode is Off!\n");
            s->NATMode = 0;
        }
    }
    copy_text(s->PeriodicInformTime, sizeof s->PeriodicInformTime, tr069_key_value(common, KEY_PERIODIC_TIME));
    copy_text(s->ParameterKey, sizeof s->ParameterKey, tr069_key_value(common, KEY_PARAMETER_KEY));

    const char *info = "Monitoring.Information";
    copy_text(s->SoftwareVersion, sizeof s->SoftwareVersion, config_lookup(monitoring, info, "SoftwareVersion"));
    copy_text(s->Manufacturer, sizeof s->Manufacturer, "Zonmar");
    const char *board = config_lookup(monitoring, info, "BoardType");
    manufacturer_oui(board, config_lookup(monitoring, info, "FactoryWanMac"),
                     config_lookup(monitoring, info, "FactoryBaseMac"), s->ManufacturerOUI, sizeof s->ManufacturerOUI);
    copy_text(s->ProductClass, sizeof s->ProductClass, board);
    copy_text(s->SerialNumber, sizeof s->SerialNumber, config_lookup(monitoring, info, "FactorySerialNumber"));
    copy_text(s->DhcpPriority, sizeof s->DhcpPriority,
              config_lookup(common, "config.System.Autoprovision.DHCPBased", "Priority"));
    settings_read_trace(s, common);
}

// Unknown text gives 0. v must not be null, which wan_addressing_read checks before each call.
static int wan_code(const char *v)
{
    static const struct {
        const char *name;
        int code;
    } codes[] = {{"Static", 1}, {"DHCP", 2}, {"PPPoE", 3}, {"PPTP", 4}, {"L2TP", 5}, {"Bridge", 6}, {"3g", 9}};
    for (const auto &c : codes)
        if (strcasecmp(v, c.name) == 0)
            return c.code;
    return 0;
}

// Each field is assigned only when its key is found, so the record must be initialised before the
// first call; later calls can overlay a partial tree.
void wan_addressing_read(WanAddressing *w, config_object *obj)
{
    const char *v;
    if ((v = config_lookup(obj, "config.VoIP.Network", "UseVlan")))
        w->UseVlan = atoi(v);
    if ((v = config_lookup(obj, "config.VoIP.Network", "VlanID")))
        w->VlanID = atoi(v);
    if ((v = config_lookup(obj, "config.VoIP.Network", "UseInternetConfig")))
        w->UseInternetConfig = atoi(v);
    if ((v = config_lookup(obj, "config.VoIP.Network", "Protocol")))
        w->VoipProtocol = strcasecmp(v, "Static") == 0 ? 1 : strcasecmp(v, "DHCP") == 0 ? 2 : 0;
    if ((v = tr069_key_value(obj, KEY_INTERFACE)))
        copy_text(w->Interface, sizeof w->Interface, v);
    if ((v = config_lookup(obj, "config.Internet.Network", "WANMode")))
        w->WANMode = wan_code(v);
    if ((v = config_lookup(obj, "config.Internet.Network", "VPNPrimaryProtocol")))
        w->VPNPrimaryProtocol = wan_code(v);
    if ((v = config_lookup(obj, "config.Internet.Network", "BridgeMode")))
        w->BridgeMode = atoi(v);
}

/* Bridge mode folds the WAN mode and VPN protocol onto 6 (Static, Bridge), 7 (DHCP ...),
 * 8 (PPPoE) and 9 (3g). */
static void fold_bridge(const WanAddressing *w, int *wan, int *vpn)
{
    *wan = w->WANMode;
    *vpn = w->VPNPrimaryProtocol;
    if (!w->BridgeMode)
        return;
    // PPTP and L2TP (4 and 5) have no folded WAN code and keep their value through the default
    // case.
    switch (w->WANMode) {
    case 1: case 6: *wan = 6; break;
    case 2: *wan = 7; break;
    case 3: *wan = 8; break;
    case 9: *wan = 9; break;
    default: break;
    }
    // Unlike the WAN mode, DHCP, PPPoE, PPTP and L2TP all fold to 7 here, so the folded code no
    // longer tells them apart.
    switch (w->VPNPrimaryProtocol) {
    case 1: case 6: *vpn = 6; break;
    case 2: case 3: case 4: case 5: *vpn = 7; break;
    case 9: *vpn = 9; break;
    default: break;
    }
}

// The tests run in order and the first match decides. With Interface "Internet" and WANMode PPPoE,
// the code is 3, or 8 in bridge mode, and both give 0; with DHCP it is 2 or 7, and both give 1.
int wan_acs_from_dhcp(const WanAddressing *w)
{
    int wan, vpn;
    fold_bridge(w, &wan, &vpn);
    // VoIP goes by its own protocol only with a VLAN of its own: internet settings not shared,
    // VLAN on and a nonzero ID. Otherwise it falls through to the WAN tests.
    if (strcasecmp(w->Interface, "VoIP") == 0 && w->UseInternetConfig == 0 && w->UseVlan && w->VlanID)
        return w->VoipProtocol == 2;
    if (strcasecmp(w->Interface, "Internet") == 0 && (wan == 3 || wan == 4 || wan == 5 || wan == 8))
        return 0;
    if (strcasecmp(w->Interface, "InternetSecondAccess") == 0)
        return vpn == 2 || vpn == 7;
    if (wan == 2 || wan == 7)
        return 1;
    if (wan == 1)
        return 0;
    // Reached, for example, by PPPoE on an interface other than Internet: WAN code 3 with VPN code
    // 2 gives 1.
    return vpn == 2;
}

int acs_conf_read(char *url, char *user, char *password)
{
    char path[512];
    if (run_root_path(path, sizeof path, "/etc/acs.conf") != 0)
        return -1;
    FILE *f = fopen(path, "r");
    if (!f) {
        ERROR("[!] get serial error: file not found '%s'\n", "/etc/acs.conf");
        return -1;
    }
    char line[1282];
    while (fgets(line, sizeof line, f)) {
        char value[TEXT_URL], cred[TEXT_CRED];
        // The widths are one less than TEXT_URL and TEXT_CRED, for the terminator. %s stops at
        // white space, so the line end isn't stored. A line with nothing after the = doesn't match
        // and leaves the caller's value; of repeated keys the last wins.
        if (sscanf(line, "URL=%1023s", value) == 1)
            copy_text(url, TEXT_URL, value);
        else if (sscanf(line, "USERNAME=%127s", cred) == 1)
            copy_text(user, TEXT_CRED, cred);
        else if (sscanf(line, "PASSWORD=%127s", cred) == 1)
            copy_text(password, TEXT_CRED, cred);
    }
    fclose(f);
    return 0;
}

// Empty text is added without encryption, so an unset password stays empty in the request. buf is
// larger than the password fields because the encrypted text replaces the clear one in it.
static int add_encrypted(config_object *req, enum tr069_key key, const char *clear)
{
    char buf[512];
    copy_text(buf, sizeof buf, clear);
    if (buf[0] && encryptConfigurationParameter(1, buf, sizeof buf) != 0) {
        ERROR("Can't encrypt %s\n", tr069_key(key)->param);
        return -1;
    }
    return req->add(req, tr069_key(key)->node, tr069_key(key)->param, buf);
}

static int add_key(config_object *req, enum tr069_key key, const char *value)
{
    return req->add(req, tr069_key(key)->node, tr069_key(key)->param, value);
}

config_object *settings_write_back(const AcsSettings *s)
{
    config_object *req = create_config_object(0);
    if (!req)
        return nullptr;
    char num[16], url[TEXT_URL + 8];
    snprintf(num, sizeof num, "%d", s->PeriodicInformInterval);
    // Results are or-ed together: one failed step makes r nonzero, the later steps still run, and
    // the check at the end frees the object once.
    int r = req->begin(req, 1, eSet);
    r |= add_key(req, KEY_URL, s->URL);
    r |= add_key(req, KEY_USERNAME, s->Username);
    r |= add_encrypted(req, KEY_PASSWORD, s->Password);
    r |= add_key(req, KEY_CONNREQ_USERNAME, s->ConnectionRequestUsername);
    r |= add_encrypted(req, KEY_CONNREQ_PASSWORD, s->ConnectionRequestPassword);
    // Manual mode builds the connection-request URL from the configured address. In STUN mode
    // neither that URL nor NATDetected is added, so this request doesn't set them.
    if (s->NATMode == 1) {
        // At most 7 characters of prefix, 1023 of address and the terminator: 1031 bytes in a
        // buffer of 1032.
        snprintf(url, sizeof url, "http://%s", s->NATAddress);
        r |= add_key(req, KEY_CONNREQ_URL, url);
        r |= add_key(req, KEY_NAT_DETECTED, "0");
    } else if (s->NATMode != 2) {
        r |= add_key(req, KEY_NAT_DETECTED, "0");
    }
    // Follows NATMode, not the STUNEnable field: a STUN mode that settings_read switched off for
    // want of a server is written as "0".
    r |= add_key(req, KEY_STUN_ENABLE, s->NATMode == 2 ? "1" : "0");
    r |= add_key(req, KEY_PERIODIC_INTERVAL, num);
    r |= add_key(req, KEY_PERIODIC_TIME, s->PeriodicInformTime);
    r |= add_key(req, KEY_PARAMETER_KEY, s->ParameterKey);
    if (r != 0) {
        free_config_object(req);
        return nullptr;
    }
    return req;
}
