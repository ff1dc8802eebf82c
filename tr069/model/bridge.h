/* The Layer2Bridging block: the Internet and VoIP bridges with their ports and VLAN settings,
 * the (always empty) Filter and Marking tables, and the available-interface list that the LAN
 * and WAN loads fill. */
#ifndef TR069_BRIDGE_H
#define TR069_BRIDGE_H

#include <string>
#include <vector>

#include "phone/config_object.h"

struct CwmpContext;

struct BridgePort {
    int instance;
    int kind;
    int fixed;
    char enable[2];       /* "0" or "1" */
    char iface[6];        /* AvailableInterfaceKey of the interface */
    char frame_types[24]; /* "AdmitOnlyVLANTagged" or "AdmitOnlyPrioUntagged" */
};

struct BridgeEntry {
    int instance;
    int kind; /* 1 Internet, 2 VoIP, 0 other */
    int fixed;
    char standard[16];
    char name[64];
    char enable[2];
    char vlan_id[6];
    char vlan_priority[6];
    int next_port;
    std::vector<BridgePort> ports;
};

struct BridgeBlock {
    int next_bridge;
    std::vector<BridgeEntry> bridges;
    char filter_count[6], marking_count[6]; /* the lists stay empty */
    char standard_override[2][10];          /* empty in this build */
};

struct AvailableInterface {
    int instance;
    int type; /* 0 WAN, 1 LAN */
    int key;
    std::string reference;
};

struct BridgeIfaceList {
    int next;
    std::vector<AvailableInterface> entries;
};

BridgeBlock *bridge_block_create(void);
BridgeIfaceList *bridge_iface_list_create(void);
void bridge_block_free(BridgeBlock *b);
void bridge_iface_list_free(BridgeIfaceList *l);
/* Builds the two bridges; nothing without a tree. */
void bridge_load(BridgeBlock *b, config_object *config, config_object *monitoring);
/* Follows a change of config.Internet.Network, config.Internet.LocalPort or config.VoIP.Network
 * and announces the parameters that present it. */
void bridge_apply_notify(CwmpContext *ctx, config_object *notify, BridgeBlock *b);
/* Appends to the current device's list (LAN and WAN loads). */
void bridge_add_available_interface(int type, int key, const char *reference);
BridgeEntry *bridge_new_entry(BridgeBlock *b, int fixed);
BridgePort *bridge_new_port(BridgeEntry *e, int fixed);

/* Getters of the current device (session thread): new texts the caller frees, "" for an
 * instance that does not exist. */
char *bridge_get_count(void);
char *bridge_get_available_count(void);
char *bridge_get_port_count(int bridge);
char *bridge_get_filter_count(void);
char *bridge_get_marking_count(void);
/* field 0 BridgeStandard, 1 BridgeName, 2 BridgeEnable, 3 VLANID, 4 X_VLANPriority. */
char *bridge_get(int bridge, int field);
/* field 0 PortEnable, 1 PortInterface, 2 PortState, 3 AcceptableFrameTypes. */
char *bridge_get_port(int bridge, int port, int field);
/* field 0 VLANEnable, 1 VLANName, 2 VLANID. */
char *bridge_get_vlan(int bridge, int field);
/* field 0 AvailableInterfaceKey, 1 InterfaceType, 2 InterfaceReference. */
char *bridge_get_available(int entry, int field);
/* Whether a bridge of that instance exists. */
int bridge_exists(int bridge);

#endif
