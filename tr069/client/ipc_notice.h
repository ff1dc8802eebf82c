/* What the broker thread does with received frames: the message table, configuration
 * notices and the rules by which a change restarts the client or only moves its timer. */
#ifndef TR069_IPC_NOTICE_H
#define TR069_IPC_NOTICE_H

#include <stdint.h>

#include "phone/config_object.h"
#include "client/settings.h"

/* Keeps a frame for a later turn of the broker thread (broker thread only). */
void ipc_hold_frame(uint8_t *frame);

/* Compares the TR-069 keys a notice holds with the running settings: 1 when the client must
 * restart. Periodic-inform changes call set_periodic_inform and update running instead. */
int notice_requires_restart(config_object *notice, AcsSettings *running, int acs_from_dhcp);

/* eReread: re-reads /etc/acs.conf when the ACS may come from DHCP; 1 when it changed. */
int notice_acs_conf_changed(const AcsSettings *running);

#endif
