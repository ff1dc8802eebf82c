/* The daemon's request handling: answers to eGet, the writes, saves and change notices. */
#ifndef CONFIGD_PROTO_H
#define CONFIGD_PROTO_H

#include "configd_tree.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct configd_state {
    configd_tree tree;
    std::string file;  // the tree file that eSave and eSetAndSave write
    // Per module, the subtrees it asked for (tree form); notices go where one encloses a change.
    std::map<uint8_t, std::vector<std::string>> subscriptions;
};

/* Sends one payload to a module; supplied by the caller (MsgSend in the program). */
using configd_send_fn = std::function<void(uint8_t dst, const std::vector<uint8_t> &payload)>;

/* Handles one received payload (from its command byte) from module src. Answers and
 * notices go out through send. Unknown commands are logged and ignored. */
void configd_handle(configd_state *st, uint8_t src, const uint8_t *payload, size_t len,
                    const configd_send_fn &send);

#endif
