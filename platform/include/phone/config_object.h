/* Configuration client: requests to and answers from the configuration daemon (module 1).
 *
 * Use: obj = create_config_object(0); obj->begin(obj, 1, eGet); obj->add(obj, "config.Trace",
 * NULL, NULL); obj->send(obj); obj->release(obj); free_config_object(obj);
 * Answers (command eResponse 5) and change notices (eNotify 6) are read with
 * obj->load(obj, payload, len) (payload from its command byte) followed by obj->postLoad(obj),
 * then getValue / hasNode / the node walk. getValue and hasNode match node paths literally;
 * the retry without "config." is the callers' rule.
 *
 * A handle is used by one thread at a time.
 *
 * Wire encoding (both directions), after the command byte:
 *   u32 count, then count items; an item is three fields node, parameter, value;
 *   a field is u32 length followed by that many bytes, or the length 0xFFFFFFFF for "none".
 *   Integers are little-endian. Any byte may appear inside a field.
 * Requests: command byte = request type (eGet, eSet, eSave, eDelete, eSetAndSave).
 *   eGet: items (subtree node, none, none).       eSet / eSetAndSave: items (node, param, value).
 *   eDelete: items (node, none, none).            eSave: no items.
 * Answers: eResponse (5): every (node, parameter, value) under the requested subtrees, plus
 *   (node, none, none) for each node without parameters; eNotify (6): the same for every
 *   changed node, a removed node as (node, none, none) after it is gone;
 *   eConfigApplied (10) / eConfigNotApplied (11): the command byte only. */
#ifndef PHONE_CONFIG_OBJECT_H
#define PHONE_CONFIG_OBJECT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum config_request_type {
    eGet = 1,
    eSet = 2,
    eSave = 3,
    eDelete = 4,
    eSetAndSave = 0x85
};

enum config_answer_cmd {
    eResponse = 5,
    eNotify = 6,
    eConfigApplied = 10,
    eConfigNotApplied = 11
};

typedef struct config_object config_object;

struct config_object {
    /* Starts a request to module dst of the given type, discarding any request in progress.
     * Returns 0 or -1. */
    int (*begin)(config_object *self, uint8_t dst, int request_type);
    /* Adds one item to the request; param and value may be NULL. Returns 0 or -1. */
    int (*add)(config_object *self, const char *node, const char *param, const char *value);
    /* Sends the request through libparley (MsgSend). Returns 0 or -1. */
    int (*send)(config_object *self);
    /* Drops the request and the loaded answer; the handle can be used again. */
    void (*release)(config_object *self);
    /* Loads an answer or notice: payload from its command byte, len its length.
     * Returns 0, or -1 when the payload is malformed (nothing is loaded). */
    int (*load)(config_object *self, const uint8_t *payload, uint32_t len);
    /* Completes a load (builds the node index); call right after load. */
    void (*postLoad)(config_object *self);
    /* Value of a parameter of a loaded node, or NULL. Valid until release / the next load. */
    const char *(*getValue)(config_object *self, const char *node, const char *param);
    /* 1 when the loaded answer holds the node itself or any node below it, else 0. */
    int (*hasNode)(config_object *self, const char *node);
    /* The walk over the loaded node paths, in the order received: count and the i-th path. */
    int (*nodeCount)(config_object *self);
    const char *(*nodeAt)(config_object *self, int index);
    /* The parameters of the node_index-th loaded node, in the order received (a repeated
     * parameter stands once, at its first place, with its last value): their count (0 for a
     * node without parameters or a bad index), and the i-th one. paramAt sets *param and
     * *value (NULL for the value "none"), valid until release / the next load, and returns
     * 0, or -1 for a bad index. */
    int (*paramCount)(config_object *self, int node_index);
    int (*paramAt)(config_object *self, int node_index, int param_index, const char **param, const char **value);
    /* The client's own state. */
    void *priv;
};

/* A new handle, or NULL when memory is short. flags must be 0. */
config_object *create_config_object(int flags);
/* Releases and frees a handle; NULL is accepted. */
void free_config_object(config_object *obj);

#ifdef __cplusplus
}
#endif

#endif
