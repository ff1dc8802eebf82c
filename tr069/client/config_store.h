/* The configuration objects the client holds (whole "config" and "Monitoring" trees, the
 * change notices waiting and last applied), their start-up fetch, and lookups with the
 * "config." retry. */
#ifndef TR069_CONFIG_STORE_H
#define TR069_CONFIG_STORE_H

#include <pthread.h>
#include <stdint.h>

#include "phone/config_object.h"

/* Guards the three objects and the virtual device rebuild. Lock order: session lock, then
 * this mutex; never wait for a configuration answer while holding it. */
extern pthread_mutex_t config_mutex;
extern config_object *cfg_common;     /* "config" */
extern config_object *cfg_monitoring; /* "Monitoring" */
extern config_object *cfg_notify;     /* the notices last applied, merged */

/* Notices wait here until the main loop applies them: two notices within one turn must both
 * reach the model. Both calls with config_mutex held. notice: an eNotify payload from its
 * command byte, already loaded once without error. */
void cfg_notice_push(const uint8_t *notice, uint32_t len);
/* The waiting notices merged in the order received (a key notified twice has its last value)
 * into a new object the caller frees; NULL when none waits. */
config_object *cfg_notice_take(void);

/* Fetches a whole tree ("config" or "Monitoring") into a new object in *out, asking module 1
 * again every 2 s until it answers. stop: polled, a set flag ends the wait. keep: takes the
 * other frames received meanwhile (NULL: they are dropped, as at start-up). 0, or -1 when
 * stopped before any answer. */
int config_fetch_tree(const char *tree, config_object **out, volatile int *stop, void (*keep)(uint8_t *frame));

/* A parameter's value, or NULL; a miss on a "config." node is retried without that prefix. */
const char *config_lookup(config_object *obj, const char *node, const char *param);
/* 1 when the object holds the node or a node below it (same retry). */
int config_holds(config_object *obj, const char *node);

#endif
