// Configuration client: builds requests to the configuration daemon and indexes its answers.
#include "phone/config_object.h"

#include "phone/config_codec.h"
#include "phone/parley.h"

#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One node of the loaded answer. A vector keeps arrival order for paramAt, at the cost of a linear
// search by name.
struct loaded_node {
    // Parameters in the order received; a repeated parameter keeps its last value.
    std::vector<std::pair<std::string, std::optional<std::string>>> params;
};

// Holds two independent halves: the request gathered by begin and add, and the last loaded answer.
// Starting a new request leaves the answer in place.
struct client_state {
    bool begun = false;
    uint8_t dst = 0;
    uint8_t type = 0;
    std::vector<config_item> request;

    std::vector<std::string> order;  // node paths in the order received
    std::unordered_map<std::string, loaded_node> nodes;
    std::set<std::string> sorted;  // for hasNode's prefix search
    // True while sorted mirrors order; whoever changes order must clear it.
    bool indexed = false;
};

client_state *state(config_object *self)
{
    return self ? static_cast<client_state *>(self->priv) : nullptr;
}

// Clears the order, the map, the sorted set and the flag together, since lookups assume they
// agree. Strings handed out by getValue, nodeAt and paramAt point in here and dangle afterwards.
void drop_answer(client_state *st)
{
    st->order.clear();
    st->nodes.clear();
    st->sorted.clear();
    st->indexed = false;
}

void ensure_index(client_state *st)
{
    if (st->indexed)
        return;
    st->sorted.insert(st->order.begin(), st->order.end());
    st->indexed = true;
}

// Starts a request and discards items gathered earlier. A type outside the five listed returns -1
// and leaves the current request as it was.
int op_begin(config_object *self, uint8_t dst, int request_type)
{
    client_state *st = state(self);
    if (!st)
        return -1;
    switch (request_type) {
    case eGet:
    case eSet:
    case eSave:
    case eDelete:
    case eSetAndSave:
        break;
    default:
        return -1;
    }
    st->request.clear();
    st->begun = true;
    st->dst = dst;
    st->type = static_cast<uint8_t>(request_type);
    return 0;
}

// A null param or value stays absent and is encoded as such, whereas "" is sent as an empty
// string. Needs a successful begin first.
int op_add(config_object *self, const char *node, const char *param, const char *value)
{
    client_state *st = state(self);
    if (!st || !st->begun || !node)
        return -1;
    config_item it;
    it.node = node;
    if (param)
        it.param = param;
    if (value)
        it.value = value;
    try {
        st->request.push_back(std::move(it));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

// Encodes and hands over the request without waiting for an answer, which the caller passes to
// load. The items are kept, so a second send repeats the request.
int op_send(config_object *self)
{
    client_state *st = state(self);
    if (!st || !st->begun)
        return -1;
    std::vector<uint8_t> payload = config_codec_encode(st->type, st->request);
    // Guards the narrowing to the 32-bit length that MsgSend takes.
    if (payload.size() > 0xFFFFFFFFu)
        return -1;
    return MsgSend(payload.data(), st->dst, static_cast<uint32_t>(payload.size())) == 0 ? 0 : -1;
}

void op_release(config_object *self)
{
    client_state *st = state(self);
    if (!st)
        return;
    // From here add and send fail until the next begin; the object itself stays usable.
    st->begun = false;
    st->request.clear();
    // clear() keeps the capacity; this asks the vector to give the memory back.
    st->request.shrink_to_fit();
    drop_answer(st);
}

int load_items(client_state *st, const uint8_t *payload, uint32_t len)
{
    uint8_t cmd;
    std::vector<config_item> items;
    if (config_codec_decode(payload, len, &cmd, &items) != 0)
        return -1;
    // Checked for the whole answer before the loop below starts moving strings out of items, so
    // one item without a node rejects everything.
    for (const config_item &it : items)
        if (!it.node) {
            drop_answer(st);
            return -1;
        }
    for (config_item &it : items) {
        // try_emplace inserts only when the path is new, which keeps order free of duplicates:
        // items for a, b, a give order a, b.
        auto ins = st->nodes.try_emplace(*it.node);
        if (ins.second)
            st->order.push_back(*it.node);
        // An item with a node alone still registers the node, so hasNode and nodeAt can see it.
        if (!it.param)
            continue;
        auto &params = ins.first->second.params;
        bool found = false;
        // A repeat overwrites in place: x=1, y=2, x=3 ends as x=3, y=2. An absent value replaces
        // an earlier one too.
        for (auto &p : params)
            if (p.first == *it.param) {
                p.second = std::move(it.value);
                found = true;
                break;
            }
        if (!found)
            params.emplace_back(std::move(*it.param), std::move(it.value));
    }
    return 0;
}

int op_load(config_object *self, const uint8_t *payload, uint32_t len)
{
    client_state *st = state(self);
    if (!st)
        return -1;
    // The previous answer goes first, so a failed load leaves the object empty instead of showing
    // old data.
    drop_answer(st);
    try {
        if (load_items(st, payload, len) == 0)
            return 0;
    } catch (const std::bad_alloc &) {
    }
    // Allocation may have failed midway through indexing; the partial answer is removed.
    drop_answer(st);
    return -1;
}

// Builds the sorted set ahead of time. hasNode does the same on demand, so this call may be
// skipped.
void op_post_load(config_object *self)
{
    client_state *st = state(self);
    if (st)
        ensure_index(st);
}

// Returns nullptr alike for an unknown node, an unknown parameter and a parameter without a value;
// an empty value gives "". The pointer lasts until the next load, release or free.
const char *op_get_value(config_object *self, const char *node, const char *param)
{
    client_state *st = state(self);
    if (!st || !node || !param)
        return nullptr;
    auto it = st->nodes.find(node);
    if (it == st->nodes.end())
        return nullptr;
    for (const auto &p : it->second.params)
        if (p.first == param)
            return p.second ? p.second->c_str() : nullptr;
    return nullptr;
}

// True for a loaded path and also for a mere prefix of one, up to a dot.
int op_has_node(config_object *self, const char *node)
{
    client_state *st = state(self);
    if (!st || !node || !*node)
        return 0;
    ensure_index(st);
    std::string key = node;
    if (st->nodes.count(key))
        return 1;
    // A node below it: the first path at or after "node." starts with "node.".
    key += '.';
    // With only "account.1" loaded, "account" searches from "account." and finds it. "acc"
    // searches from "acc.", lands on the same path, and the prefix comparison rejects it.
    auto it = st->sorted.lower_bound(key);
    return it != st->sorted.end() && it->compare(0, key.size(), key) == 0;
}

int op_node_count(config_object *self)
{
    client_state *st = state(self);
    return st ? static_cast<int>(st->order.size()) : 0;
}

const char *op_node_at(config_object *self, int index)
{
    client_state *st = state(self);
    if (!st || index < 0 || static_cast<size_t>(index) >= st->order.size())
        return nullptr;
    return st->order[static_cast<size_t>(index)].c_str();
}

// Turns a position in order into its map entry, giving nullptr for a bad index or a null state.
const loaded_node *node_at(client_state *st, int index)
{
    if (!st || index < 0 || static_cast<size_t>(index) >= st->order.size())
        return nullptr;
    auto it = st->nodes.find(st->order[static_cast<size_t>(index)]);
    return it == st->nodes.end() ? nullptr : &it->second;
}

int op_param_count(config_object *self, int node_index)
{
    const loaded_node *node = node_at(state(self), node_index);
    return node ? static_cast<int>(node->params.size()) : 0;
}

// Either output pointer may be null when the caller doesn't need it. A parameter without a value
// sets *value to nullptr and still returns 0.
int op_param_at(config_object *self, int node_index, int param_index, const char **param, const char **value)
{
    const loaded_node *node = node_at(state(self), node_index);
    if (!node || param_index < 0 || static_cast<size_t>(param_index) >= node->params.size())
        return -1;
    const auto &p = node->params[static_cast<size_t>(param_index)];
    if (param)
        *param = p.first.c_str();
    if (value)
        *value = p.second ? p.second->c_str() : nullptr;
    return 0;
}

}  // namespace

// The caller owns the result and gives it back through free_config_object. Non-zero flags are
// refused.
extern "C" config_object *create_config_object(int flags)
{
    if (flags != 0)
        return nullptr;
    config_object *obj = new (std::nothrow) config_object();
    client_state *st = new (std::nothrow) client_state();
    // Either allocation may have failed alone; deleting the null one does nothing.
    if (!obj || !st) {
        delete obj;
        delete st;
        return nullptr;
    }
    obj->begin = op_begin;
    obj->add = op_add;
    obj->send = op_send;
    obj->release = op_release;
    obj->load = op_load;
    obj->postLoad = op_post_load;
    obj->getValue = op_get_value;
    obj->hasNode = op_has_node;
    obj->nodeCount = op_node_count;
    obj->nodeAt = op_node_at;
    obj->paramCount = op_param_count;
    obj->paramAt = op_param_at;
    obj->priv = st;
    return obj;
}

extern "C" void free_config_object(config_object *obj)
{
    if (!obj)
        return;
    // The cast restores the real type so that the state's destructor runs and frees its strings.
    delete static_cast<client_state *>(obj->priv);
    delete obj;
}
