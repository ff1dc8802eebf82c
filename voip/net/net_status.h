/* Network status of the program's interface, start of the protocol modules, DHCP options. */
#ifndef VOIP_NET_STATUS_H
#define VOIP_NET_STATUS_H

#include <stdint.h>

#include "phone/config_object.h"

/* 0 at start, 2 once the first full configuration is applied, 1 once the protocol modules
 * were started. Written by the main thread, read by the network monitor. */
int get_net_init_state(void);
void set_net_init_state(int state);

/* Start-up: asks the network daemon for the status and waits for a usable interface. */
void waiting_network(void);
/* IPC 75 at run time: marks the network changed when it differs from the stored status. */
void processNetworkConnectionStatus(const uint8_t *payload, uint32_t len);
/* Last step of the first full configuration: sets up the addresses from the interface. */
void processInternetResponse(config_object *obj);
void init_net_config(const char *iface);
/* Main-loop step: starts the protocol modules once the interface works. */
void check_net_inited(void);
/* IPC 142. */
void processDhcpOptionsChanged(const uint8_t *payload, uint32_t len);
int dhcp_load_option_120(int profile);
void dhcp_load_option_15(void);

#endif
