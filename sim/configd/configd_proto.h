/* The daemon's request handling: answers to eGet, the writes, saves and change notices. */
#ifndef CONFIGD_PROTO_H
#define CONFIGD_PROTO_H

#include "configd_subs.h"
#include "configd_tree.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct configd_state {
    configd_tree tree;
    std::string file;  // the tree file that eSave and eSetAndSave write
    // Per module, the subtrees it asked for (tree form); notices go where one encloses a change.
    configd_subs subscriptions;
    std::string subs_file;  // where they are kept across restarts; "" keeps them in memory only
};

/* Sends one payload to a module; supplied by the caller (MsgSend in the program). */
using configd_send_fn = std::function<void(uint8_t dst, const std::vector<uint8_t> &payload)>;

/* Handles one received payload (from its command byte) from module src. Answers and
 * notices go out through send. Unknown commands are logged and ignored. Every answer and
 * notice carries the live values of the nodes it sends (configd_live.h), never stored ones.
 *   eGet: answers eResponse with the requested subtrees ("config.X" or "X"); an unknown
 *     subtree gives no items. The module is remembered as watching each subtree (and the
 *     subscriptions file rewritten when that adds one).
 *   eSet / eSetAndSave: (node, param, value) sets a parameter (a none value sets ""),
 *     (node, none, none) creates an empty node; all items are checked first and a bad
 *     node or parameter name refuses the whole request (11). eSetAndSave then saves.
 *   eDelete: (node, none, none) removes the node and everything below it; an unknown node
 *     or an item with a parameter refuses the whole request (11).
 *   eSave: writes the tree file; 11 when it cannot be written.
 * After the answer, every watching module gets eNotify with the changed nodes it watches
 * (whole nodes; a removed node as (node, none, none)); unchanged values announce nothing. */
void configd_handle(configd_state *st, uint8_t src, const uint8_t *payload, size_t len,
                    const configd_send_fn &send);

#endif
