/* Internals shared by the broker's slot and group files. */
#ifndef LARKSPUR_MODULES_INTERNAL_H
#define LARKSPUR_MODULES_INTERNAL_H

#include <stdint.h>

#include "broker_msg.h"
#include "modules.h"

const int GROUP_MAX_MEMBERS = 16;

/* --- modules.cpp --- */

extern module_slot slots[MODULE_COUNT];

bool is_module_id(unsigned id);
/* Sends a frame to module id under its slot lock; nothing when it has no client. */
void module_send_locked(uint8_t id, const broker_msg *m);
/* An error notice {9, code, argument} from the broker to module dst. */
void send_error(uint8_t dst, uint8_t code, uint8_t arg);
/* Reads one frame from the slot's client and routes it: one step of its relay thread. */
void module_relay_one(module_slot *s);

/* --- groups.cpp --- */

/* Copies a group's member list; -1 when there is no such group. */
int group_members(uint8_t group, uint8_t out[GROUP_MAX_MEMBERS]);
/* Serves one frame of the broker's inbox (a join or leave request); frees the pool block. */
void inbox_handle(broker_msg *m);

#endif
