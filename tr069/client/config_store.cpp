/* Configuration objects, the start-up fetch of a whole tree, lookups. */
#include "client/config_store.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "phone/parley.h"
#include "client/trace.h"

// Holds the configuration trees and gathers change notices until the main loop takes them.
// cfg_notice_push strips a notice to its items and appends them; cfg_notice_take joins them under
// one header and loads them as a single object. config_fetch_tree asks through ask_tree and reads
// the queue until the tree arrives or the stop flag is set. Lookups try a node as given, then
// without its prefix.
pthread_mutex_t config_mutex = PTHREAD_MUTEX_INITIALIZER;
config_object *cfg_common;
config_object *cfg_monitoring;
config_object *cfg_notify;
/* The items of the waiting notices, back to back, and their count. */
static std::vector<uint8_t> waiting_items;
static uint32_t waiting_count;

void cfg_notice_push(const uint8_t *notice, uint32_t len)
{
    // A notice starts with one command byte and a 4-byte item count, so anything shorter has no
    // complete header to read.
    if (len < 5)
        return;
    uint32_t count;
    memcpy(&count, notice + 1, sizeof count); /* little-endian, as the host */
    waiting_items.insert(waiting_items.end(), notice + 5, notice + len);
    waiting_count += count;
}

config_object *cfg_notice_take(void)
{
    if (waiting_items.empty() && waiting_count == 0)
        return nullptr;
    /* One notice of all their items: a parameter given again takes its later value. */
    std::vector<uint8_t> merged(5);
    merged[0] = eNotify;
    // The header carries the summed count: notices of 2 and 3 items become one of 5.
    memcpy(&merged[1], &waiting_count, sizeof waiting_count);
    merged.insert(merged.end(), waiting_items.begin(), waiting_items.end());
    waiting_items.clear();
    waiting_count = 0;
    config_object *n = create_config_object(0);
    // The waiting store was emptied first, so a batch that fails to load is dropped and not tried
    // again on later turns.
    if (!n || n->load(n, merged.data(), (uint32_t)merged.size()) != 0) {
        ERROR("Waiting notices dropped\n");
        free_config_object(n);
        return nullptr;
    }
    n->postLoad(n);
    return n;
}

static const char config_prefix[] = "config.";

const char *config_lookup(config_object *obj, const char *node, const char *param)
{
    if (!obj || !node)
        return nullptr;
    const char *v = obj->getValue(obj, node, param);
    // For "config.A" the second try asks for "A": the prefix size less its terminating zero is 7
    // characters.
    if (!v && strncmp(node, config_prefix, sizeof config_prefix - 1) == 0)
        v = obj->getValue(obj, node + sizeof config_prefix - 1, param);
    return v;
}

int config_holds(config_object *obj, const char *node)
{
    if (!obj || !node)
        return 0;
    if (obj->hasNode(obj, node))
        return 1;
    return strncmp(node, config_prefix, sizeof config_prefix - 1) == 0 &&
           obj->hasNode(obj, node + sizeof config_prefix - 1);
}

static int ask_tree(config_object *obj, const char *tree)
{
    // A lost connection is rebuilt before asking, so repeated requests also serve as reconnect
    // attempts.
    if (!ModulePeerIsConnected()) {
        ModulePeerStop();
        ModulePeerStart();
    }
    obj->begin(obj, 1, eGet);
    obj->add(obj, tree, nullptr, nullptr);
    int r = obj->send(obj);
    obj->release(obj);
    return r;
}

int config_fetch_tree(const char *tree, config_object **out, volatile int *stop, void (*keep)(uint8_t *frame))
{
    const bool common = strcmp(tree, "config") == 0;
    *out = nullptr;
    config_object *obj = create_config_object(0);
    if (!obj)
        return -1;
    bool loaded = false;
    ask_tree(obj, tree);
    int empty = 0;
    while (!(stop && *stop)) {
        uint8_t *frame = GetMsgFromQueue(20);
        if (!frame) {
            // At 20 ms a poll, the 101st empty one repeats the request after about 2 s.
            if (++empty > 100) {
                empty = 0;
                ask_tree(obj, tree);
            }
            continue;
        }
        const broker_msg *hdr = (const broker_msg *)frame;
        const uint8_t *payload = frame + sizeof(broker_msg);
        if (hdr->len > 0 && payload[0] == eResponse && hdr->src == 1) {
            if (obj->load(obj, payload, hdr->len) == 0) {
                obj->postLoad(obj);
                loaded = true;
                // A late answer to a request for the other tree lacks this node; it is released
                // and the wait goes on.
                if (obj->hasNode(obj, tree)) {
                    free(frame);
                    INFO(common ? "Init common config: Done\n" : "Init monitoring config: Done\n");
                    *out = obj;
                    return 0;
                }
                obj->release(obj);
            }
        } else if (keep) {
            // keep now owns the frame, so the free below is skipped.
            keep(frame);
            continue;
        }
        free(frame);
    }
    if (loaded) {
        *out = obj;
        return 0;
    }
    free_config_object(obj);
    return -1;
}
