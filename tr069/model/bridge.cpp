/* The Layer2Bridging block: load, change announcements and getters. */
#include "model/bridge.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "cwmp/cwmp.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Keeps the Layer2Bridging objects in step with the device configuration and answers reads of
// them. bridge_load fills the block from the configuration, while bridge_apply_notify takes over
// only the keys found in a change notice and announces the parameters whose value changed. Both
// make missing bridges and ports through the same helpers. These look entries up by a fixed
// instance number but number new ones by counting, so the order of creation matters: bridge 1
// before bridge 2, and ports upwards from 1. The getters read the block of virtual_device and
// return strdup copies that the caller frees.
static const char net_node[] = "config.Internet.Network";
static const char local_node[] = "config.Internet.LocalPort";
static const char voip_node[] = "config.VoIP.Network";
static const char bridge_fmt[] = "InternetGatewayDevice.Layer2Bridging.Bridge.%d";
static const char tagged[] = "AdmitOnlyVLANTagged";
static const char untagged[] = "AdmitOnlyPrioUntagged";

// dst has to be an array, since sizeof gives its capacity; longer text is cut. v is expanded more
// than once, so it must have no side effects.
#define SET(dst, v) snprintf(dst, sizeof dst, "%.*s", (int)sizeof dst - 1, v ? v : "")
/* Stores like SET; true when the held value changed (a notice carries unchanged keys too). */
#define SET_CHANGED(dst, v) store_changed(dst, sizeof dst, v)

static bool store_changed(char *dst, size_t cap, const char *v)
{
    // The new text is cut to the target's size before the comparison. Otherwise a value too long
    // for dst would differ from its stored, shortened form on each notice and be announced again.
    char fresh[256];
    snprintf(fresh, cap < sizeof fresh ? cap : sizeof fresh, "%s", v ? v : "");
    if (strcmp(dst, fresh) == 0)
        return false;
    snprintf(dst, cap, "%s", fresh);
    return true;
}

static bool nonzero(const char *v)
{
    // Null, empty, zero and non-numeric text all count as off.
    return v && atoi(v) != 0;
}

BridgeBlock *bridge_block_create(void)
{
    BridgeBlock *b = new BridgeBlock();
    b->next_bridge = 1;
    SET(b->filter_count, "0");
    SET(b->marking_count, "0");
    return b;
}

BridgeIfaceList *bridge_iface_list_create(void)
{
    BridgeIfaceList *l = new BridgeIfaceList();
    l->next = 1;
    return l;
}

void bridge_block_free(BridgeBlock *b)
{
    if (!b)
        return;
    delete b;
    INFO("[%s] Config finalized\n", "BridgeFinalize");
}

void bridge_iface_list_free(BridgeIfaceList *l)
{
    if (!l)
        return;
    delete l;
    INFO("[%s] Config finalized\n", "IfacesFinalize");
}

BridgeEntry *bridge_new_entry(BridgeBlock *b, int fixed)
{
    BridgeEntry e{};
    // The number comes from the counter alone: the first bridge made is 1 and the next 2, whatever
    // the caller means it to be.
    e.instance = b->next_bridge++;
    e.fixed = fixed;
    e.next_port = 1;
    SET(e.standard, "802.1Q");
    SET(e.enable, "1");
    SET(e.vlan_id, "0");
    b->bridges.push_back(e);
    // Points to the stored copy, not to the local e, so what the caller sets through it reaches
    // the block.
    return &b->bridges.back();
}

BridgePort *bridge_new_port(BridgeEntry *e, int fixed)
{
    BridgePort p{};
    p.instance = e->next_port++;
    p.fixed = fixed;
    SET(p.enable, "0");
    // The default follows the bridge's VLAN id at this moment; a later change of the id does not
    // touch existing ports.
    SET(p.frame_types, nonzero(e->vlan_id) ? tagged : untagged);
    e->ports.push_back(p);
    return &e->ports.back();
}

void bridge_add_available_interface(int type, int key, const char *reference)
{
    BridgeIfaceList *l = virtual_device ? virtual_device->ifaces : nullptr;
    if (!l)
        return;
    // A null reference becomes empty text, because a std::string must not be built from a null
    // pointer.
    l->entries.push_back({l->next++, type, key, reference ? reference : ""});
}

static BridgeEntry *find_bridge(BridgeBlock *b, int instance)
{
    for (BridgeEntry &e : b->bridges)
        if (e.instance == instance)
            return &e;
    return nullptr;
}

static BridgePort *find_port(BridgeEntry *e, int instance)
{
    for (BridgePort &p : e->ports)
        if (p.instance == instance)
            return &p;
    return nullptr;
}

/* Ports 1 to 3 of the Internet bridge: the WAN connections of the three connection modes. */
static void connection_ports(BridgeEntry *e, const char *mode, bool *changed)
{
    // One of the three ports is on: Wired gives 1, WiFiClient 3, and a missing or other mode 2.
    int on = !mode ? 2 : strcmp(mode, "Wired") == 0 ? 1 : strcmp(mode, "WiFiClient") == 0 ? 3 : 2;
    for (int i = 1; i <= 3; i++) {
        BridgePort *p = find_port(e, i);
        if (!p)
            continue;
        const char *v = i == on ? "1" : "0";
        // Compared before SET overwrites the old value. changed is indexed by port number, so the
        // caller's array needs four places.
        if (changed)
            changed[i] = strcmp(p->enable, v) != 0;
        SET(p->enable, v);
    }
}

/* Bridge 1 with its three connection ports as the load makes them. */
static BridgeEntry *internet_bridge(BridgeBlock *b)
{
    BridgeEntry *e = find_bridge(b, 1);
    if (!e) {
        e = bridge_new_entry(b, 1);
        e->kind = 1;
        SET(e->name, "Internet");
    }
    static const struct {
        const char *iface;
        int kind;
    } wan[] = {{"1", 0}, {"10", 1}, {"11", 2}};
    for (int i = 0; i < 3; i++) {
        // Existing ports are kept, so this can run on each load and notice. New ones get the
        // numbers 1, 2 and 3 because the loop goes upwards.
        if (find_port(e, i + 1))
            continue;
        BridgePort *p = bridge_new_port(e, 1);
        p->kind = wan[i].kind;
        SET(p->iface, wan[i].iface);
        // Ports 2 and 3 start untagged whatever the VLAN id; port 1 keeps the choice of
        // bridge_new_port.
        if (i > 0)
            SET(p->frame_types, untagged);
    }
    return e;
}

/* Port 4+p (local port p) or 8+i (Wi-Fi band i), made with the load defaults when missing. */
static BridgePort *local_port(BridgeEntry *e, int instance, int iface, int kind)
{
    if (BridgePort *p = find_port(e, instance))
        return p;
    // The port gets its number from the counter, not from instance. The two agree only if ports
    // are asked for in rising order, 4 to 7 and then 8 and 9, after internet_bridge has made 1 to
    // 3.
    BridgePort *p = bridge_new_port(e, 1);
    p->kind = kind;
    snprintf(p->iface, sizeof p->iface, "%d", iface);
    return p;
}

static BridgeEntry *voip_bridge(BridgeBlock *b)
{
    BridgeEntry *e = find_bridge(b, 2);
    if (e)
        return e;
    // This becomes bridge 2 only if bridge 1 was made before; both callers see to that.
    e = bridge_new_entry(b, 1);
    e->kind = 2;
    SET(e->name, "VoIP");
    BridgePort *p = bridge_new_port(e, 1);
    SET(p->iface, "6");
    SET(p->enable, "1");
    return e;
}

void bridge_load(BridgeBlock *b, config_object *config, config_object *monitoring)
{
    if (!b || !config || !monitoring)
        return;
    // The bridge is first made without ports, so that its VLAN id is set before internet_bridge
    // adds them. With id 100 a new port 1 starts tagged, with 0 untagged.
    BridgeEntry *e = find_bridge(b, 1) ? find_bridge(b, 1) : bridge_new_entry(b, 1);
    e->kind = 1;
    SET(e->name, "Internet");
    SET(e->enable, "1");
    bool vlan = nonzero(config_get_value(config, net_node, "WANVlanEnable"));
    SET(e->vlan_id, vlan ? config_get_value(config, net_node, "WANVlanID") : "0");
    SET(e->vlan_priority, config_get_value(config, net_node, "WANVlanPriority"));
    e = internet_bridge(b);
    connection_ports(e, config_get_value(config, net_node, "ConnectionMode"), nullptr);
    for (int p = 0; p < 4; p++) {
        char key[16], mode[16];
        snprintf(key, sizeof key, "Port%d", p);
        snprintf(mode, sizeof mode, "Port%dMode", p);
        // Local port 2, for example, is read from Port2 and Port2Mode and becomes port 6 with
        // interface 14 and kind 5.
        BridgePort *port = local_port(e, 4 + p, 12 + p, p + 3);
        const char *v = config_get_value(config, local_node, key);
        // Only the exact word Internet turns the port on. A missing key turns it off here, whereas
        // in a notice it leaves the port as it is.
        SET(port->enable, v && strcmp(v, "Internet") == 0 ? "1" : "0");
        const char *m = config_get_value(config, local_node, mode);
        SET(port->frame_types, m && strcasecmp(m, "Tagged") == 0 ? tagged : untagged);
    }
    for (int i = 0; i < vd_wifi_bands && i < 2; i++) {
        BridgePort *port = local_port(e, 8 + i, 16 + i, i + 7);
        const char *v = config_get_value(config, local_node, i == 0 ? "WiFi2G" : "WiFi5G");
        SET(port->enable, v && strcmp(v, "Internet") == 0 ? "1" : "0");
        SET(port->frame_types, untagged);
    }
    if (VD_LINES != 0) {
        BridgeEntry *v = voip_bridge(b);
        // The value is inverted: the VoIP bridge is on only while VoIP does not use the Internet
        // configuration.
        SET(v->enable, nonzero(config_get_value(config, voip_node, "UseInternetConfig")) ? "0" : "1");
        bool use_vlan = nonzero(config_get_value(config, voip_node, "UseVlan"));
        SET(v->vlan_id, use_vlan ? config_get_value(config, voip_node, "VlanID") : "0");
        SET(v->vlan_priority, config_get_value(config, voip_node, "VlanPriority"));
    }
    SET(b->filter_count, "0");
    SET(b->marking_count, "0");
}

static void announce(CwmpContext *ctx, int bridge, const char *rest)
{
    char path[256];
    int n = snprintf(path, sizeof path, bridge_fmt, bridge);
    // Written from the end of the first part on: bridge 1 and VLANID give
    // InternetGatewayDevice.Layer2Bridging.Bridge.1.VLANID. With a null ctx the callers' changes
    // are still stored, just not announced.
    snprintf(path + n, sizeof path - n, ".%s", rest);
    if (ctx)
        cwmp_value_changed(ctx, path);
}

static void announce_port(CwmpContext *ctx, int port, const char *name)
{
    char rest[64];
    snprintf(rest, sizeof rest, "Port.%d.%s", port, name);
    announce(ctx, 1, rest);
}

/* VLANID and X_VLANPriority of a bridge from a notice (enable, id and priority keys). */
static void apply_vlan(CwmpContext *ctx, config_object *n, const char *node, BridgeEntry *e, const char *enable_key,
                       const char *id_key, const char *priority_key)
{
    const char *enable = config_get_value(n, node, enable_key);
    const char *id = config_get_value(n, node, id_key);
    bool changed = false;
    // With the enable key in the notice, zero stores 0 and nonzero stores the id, if there is one.
    // Without the key, an id counts only while the VLAN is on: a held 0 stays 0 when just id 200
    // arrives, but a held 100 becomes 200 and is announced.
    if (config_has_value(n, node, enable_key)) {
        if (!nonzero(enable))
            changed = SET_CHANGED(e->vlan_id, "0");
        else if (id)
            changed = SET_CHANGED(e->vlan_id, id);
    } else if (id && strcmp(e->vlan_id, "0") != 0) {
        changed = SET_CHANGED(e->vlan_id, id);
    }
    if (changed)
        announce(ctx, e->instance, "VLANID");
    // The priority is taken over even while the VLAN is off.
    if (const char *p = config_get_value(n, node, priority_key))
        if (SET_CHANGED(e->vlan_priority, p))
            announce(ctx, e->instance, "X_VLANPriority");
}

void bridge_apply_notify(CwmpContext *ctx, config_object *n, BridgeBlock *b)
{
    if (!n || !b)
        return;
    // Made even when the notice does not concern it, so that bridge 1 has its number before
    // voip_bridge takes the next one.
    BridgeEntry *e = internet_bridge(b);
    if (config_has_node(n, net_node)) {
        apply_vlan(ctx, n, net_node, e, "WANVlanEnable", "WANVlanID", "WANVlanPriority");
        if (const char *mode = config_get_value(n, net_node, "ConnectionMode")) {
            bool changed[4] = {};
            connection_ports(e, mode, changed);
            for (int i = 1; i <= 3; i++)
                if (changed[i])
                    announce_port(ctx, i, "PortEnable");
        }
    }
    if (config_has_node(n, local_node)) {
        // p runs over the local ports 0 to 3 and then the Wi-Fi bands 4 and 5. p = 5 is WiFi5G
        // with port 9, interface 17 and kind 8, the same numbers bridge_load uses.
        for (int p = 0; p < 4 + vd_wifi_bands && p < 6; p++) {
            bool wifi = p >= 4;
            char key[16], mode[16];
            if (wifi)
                snprintf(key, sizeof key, "%s", p == 4 ? "WiFi2G" : "WiFi5G");
            else
                snprintf(key, sizeof key, "Port%d", p);
            snprintf(mode, sizeof mode, "Port%dMode", p);
            int instance = wifi ? 8 + (p - 4) : 4 + p;
            BridgePort *port = wifi ? local_port(e, instance, 16 + p - 4, p - 4 + 7) : local_port(e, instance, 12 + p, p + 3);
            if (const char *v = config_get_value(n, local_node, key))
                if (SET_CHANGED(port->enable, strcmp(v, "Internet") == 0 ? "1" : "0"))
                    announce_port(ctx, instance, "PortEnable");
            // No mode key is read for Wi-Fi ports, so they keep their frame types.
            const char *m = wifi ? nullptr : config_get_value(n, local_node, mode);
            if (m && SET_CHANGED(port->frame_types, strcasecmp(m, "Tagged") == 0 ? tagged : untagged))
                announce_port(ctx, instance, "AcceptableFrameTypes");
        }
    }
    if (config_has_node(n, voip_node)) {
        BridgeEntry *v = voip_bridge(b);
        if (const char *use = config_get_value(n, voip_node, "UseInternetConfig"))
            if (SET_CHANGED(v->enable, nonzero(use) ? "0" : "1"))
                announce(ctx, v->instance, "BridgeEnable");
        apply_vlan(ctx, n, voip_node, v, "UseVlan", "VlanID", "VlanPriority");
    }
}

static BridgeBlock *current(void)
{
    // Without a virtual_device this is null, and the getters answer 0 or an empty text.
    return virtual_device ? virtual_device->bridges : nullptr;
}

static char *number(size_t n)
{
    // A 64-bit size_t has at most 20 digits, so they fit with the terminator.
    char text[24];
    snprintf(text, sizeof text, "%zu", n);
    return strdup(text);
}

char *bridge_get_count(void)
{
    BridgeBlock *b = current();
    char *v = number(b ? b->bridges.size() : 0);
    DEBUG("[%s] Count is %s\n", "GetBridgeCnt", v);
    return v;
}

char *bridge_get_available_count(void)
{
    BridgeIfaceList *l = virtual_device ? virtual_device->ifaces : nullptr;
    char *v = number(l ? l->entries.size() : 0);
    DEBUG("[%s] Count is %s\n", "GetAvailableIfaceCnt", v);
    return v;
}

char *bridge_get_port_count(int bridge)
{
    BridgeBlock *b = current();
    BridgeEntry *e = b ? find_bridge(b, bridge) : nullptr;
    char *v = number(e ? e->ports.size() : 0);
    DEBUG("[%s] Count is %s\n", "GetBridgePortCnt", v);
    return v;
}

char *bridge_get_filter_count(void)
{
    BridgeBlock *b = current();
    // Returns the stored text; no entries are counted here.
    return strdup(b ? b->filter_count : "0");
}

char *bridge_get_marking_count(void)
{
    BridgeBlock *b = current();
    return strdup(b ? b->marking_count : "0");
}

int bridge_exists(int bridge)
{
    BridgeBlock *b = current();
    return b && find_bridge(b, bridge) != nullptr;
}

char *bridge_get(int bridge, int field)
{
    BridgeBlock *b = current();
    BridgeEntry *e = b ? find_bridge(b, bridge) : nullptr;
    if (!e)
        return strdup("");
    switch (field) {
    case 0: {
        // Bridges 1 and 2 map to places 0 and 1 of standard_override, where a non-empty text wins
        // over the entry's own standard.
        int i = bridge - 1;
        return strdup(i >= 0 && i < 2 && b->standard_override[i][0] ? b->standard_override[i] : e->standard);
    }
    case 1: return strdup(e->name);
    case 2: return strdup(e->enable);
    case 3: return strdup(e->vlan_id);
    case 4: return strdup(e->vlan_priority);
    }
    return strdup("");
}

char *bridge_get_port(int bridge, int port, int field)
{
    BridgeBlock *b = current();
    BridgeEntry *e = b ? find_bridge(b, bridge) : nullptr;
    BridgePort *p = e ? find_port(e, port) : nullptr;
    if (!p)
        return strdup("");
    switch (field) {
    case 0: return strdup(p->enable);
    case 1: return strdup(p->iface);
    // The port state is a fixed answer, even for a port that is not enabled.
    case 2: return strdup("Forwarding");
    case 3: return strdup(p->frame_types);
    }
    return strdup("");
}

char *bridge_get_vlan(int bridge, int field)
{
    // Maps the VLAN fields to those of bridge_get: 0 reads the enable flag, 1 the name and 2 the
    // VLAN id.
    static const int bridge_field[] = {2, 1, 3};
    return field >= 0 && field < 3 ? bridge_get(bridge, bridge_field[field]) : strdup("");
}

char *bridge_get_available(int entry, int field)
{
    BridgeIfaceList *l = virtual_device ? virtual_device->ifaces : nullptr;
    for (size_t i = 0; l && i < l->entries.size(); i++) {
        const AvailableInterface &a = l->entries[i];
        // entry is the instance number given out by bridge_add_available_interface, not a position
        // in the list.
        if (a.instance != entry)
            continue;
        if (field == 0)
            return number((size_t)a.key);
        if (field == 1)
            return strdup(a.type == 1 ? "LANInterface" : "WANInterface");
        return strdup(a.reference.c_str());
    }
    return strdup("");
}
