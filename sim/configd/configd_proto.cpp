// Request handlers of the configuration daemon, one per request type.
#include "configd_proto.h"

#include "configd_live.h"

#include "broker_msg.h"
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"

#include <stdio.h>

#include <set>

namespace {

struct request {
    configd_state *st;
    uint8_t src;
    uint8_t cmd;
    const std::vector<config_item> &items;
    const configd_send_fn &send;
};

void answer(const request &rq, uint8_t code)
{
    printf("configd: answer %d to module %d\n", code, rq.src);
    rq.send(rq.src, std::vector<uint8_t>{code});
}

void push_node(std::vector<config_item> *out, const configd_node &n)
{
    const char *const *live = configd_live_params(n.path);
    if (n.params.empty() && !*live)
        out->push_back(config_item{n.path, std::nullopt, std::nullopt});
    std::string value;
    std::set<std::string> sent;
    for (const auto &p : n.params) {
        const bool is_live = configd_live_value(n.path, p.first, &value);
        out->push_back(config_item{n.path, p.first, is_live ? value : p.second});
        sent.insert(p.first);
    }
    for (; *live; live++)
        if (!sent.count(*live) && configd_live_value(n.path, *live, &value))
            out->push_back(config_item{n.path, std::string(*live), value});
}

// One entry of a notice: the node's current parameters, or its removal.
struct change {
    std::string path;
    bool removed;
};

// Sends every module whose subtrees enclose a changed node the changes it watches, in order.
void notify_changes(configd_state *st, const std::vector<change> &changes, const configd_send_fn &send)
{
    if (changes.empty())
        return;
    for (const auto &sub : st->subscriptions) {
        std::vector<config_item> items;
        for (const change &c : changes) {
            if (!configd_subs_encloses(sub.second, c.path))
                continue;
            auto it = st->tree.index.find(c.path);
            if (c.removed || it == st->tree.index.end())
                items.push_back(config_item{c.path, std::nullopt, std::nullopt});
            else
                push_node(&items, st->tree.nodes[it->second]);
        }
        if (items.empty())
            continue;
        printf("configd: notify module %d: %zu items\n", sub.first, items.size());
        send(sub.first, config_codec_encode(eNotify, items));
    }
}

// changed: paths in order; a path no longer in the tree is reported as removed.
void notify(configd_state *st, const std::vector<std::string> &changed, const configd_send_fn &send)
{
    std::vector<change> changes;
    for (const std::string &path : changed)
        changes.push_back(change{path, false});
    notify_changes(st, changes, send);
}

// The phone's daemon keeps the saved Wi-Fi networks as one list without gaps: when a slot is
// deleted, every later slot moves down by one. (The saved Bluetooth devices keep their gaps.)
const char k_wifi_slot_base[] = "config.Network.WiFi.SavedNetworks.Network";

// The slot number of a saved-network node, 0 for any other path.
int wifi_slot(const std::string &path)
{
    const size_t base = sizeof k_wifi_slot_base - 1;
    if (path.size() <= base || path.size() > base + 3 || path.compare(0, base, k_wifi_slot_base) != 0)
        return 0;
    int n = 0;
    for (size_t i = base; i < path.size(); i++) {
        if (path[i] < '0' || path[i] > '9')
            return 0;
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

// After slot n was removed: slot n + 1 becomes n and so on. The changes name each slot that
// now holds another network, then the last one, which is gone.
void renumber_wifi_slots(configd_tree *tree, int n, std::vector<change> *changes)
{
    const std::string base = k_wifi_slot_base;
    int k = n + 1;
    for (; tree->index.count(base + std::to_string(k)); k++) {
        const std::string from = base + std::to_string(k), to = base + std::to_string(k - 1);
        for (configd_node &node : tree->nodes)
            if (configd_path_within(node.path, from))
                node.path = to + node.path.substr(from.size());
        printf("configd: renumbered %s to %s\n", from.c_str(), to.c_str());
        changes->push_back(change{to, false});
    }
    tree->index.clear();
    for (size_t i = 0; i < tree->nodes.size(); i++)
        tree->index[tree->nodes[i].path] = i;
    if (k > n + 1)
        changes->push_back(change{base + std::to_string(k - 1), true});
}

int save(configd_state *st)
{
    if (configd_tree_save(st->tree, st->file) != 0) {
        printf("configd: cannot save %s\n", st->file.c_str());
        return -1;
    }
    printf("configd: saved %s (%zu nodes)\n", st->file.c_str(), st->tree.nodes.size());
    return 0;
}

void handle_get(const request &rq)
{
    configd_state *st = rq.st;
    std::vector<config_item> out;
    std::set<size_t> sent;
    for (const config_item &it : rq.items) {
        if (!it.node || it.node->empty()) {
            answer(rq, eConfigNotApplied);
            return;
        }
    }
    bool subscribed = false;
    for (const config_item &it : rq.items) {
        std::string prefix = configd_tree_canonical(st->tree, *it.node);
        subscribed |= configd_subs_add(&st->subscriptions, rq.src, prefix) != 0;
        std::vector<size_t> nodes = configd_tree_subtree(st->tree, prefix);
        printf("configd: eGet from module %d: %s (%zu nodes)\n", rq.src, it.node->c_str(), nodes.size());
        for (size_t i : nodes)
            if (sent.insert(i).second)
                push_node(&out, st->tree.nodes[i]);
    }
    rq.send(rq.src, config_codec_encode(eResponse, out));
    if (subscribed && !st->subs_file.empty() && configd_subs_save(st->subscriptions, st->subs_file) != 0)
        printf("configd: cannot save %s\n", st->subs_file.c_str());
}

void handle_set(const request &rq)
{
    configd_state *st = rq.st;
    // All items are checked first: a request is applied whole or not at all.
    for (const config_item &it : rq.items) {
        if (!it.node || !config_text_valid_node(*it.node) || (it.param && !config_text_valid_param(*it.param))) {
            printf("configd: %s from module %d refused: bad node or parameter\n",
                   rq.cmd == eSet ? "eSet" : "eSetAndSave", rq.src);
            answer(rq, eConfigNotApplied);
            return;
        }
    }
    std::vector<std::string> changed;
    std::set<std::string> seen;
    for (const config_item &it : rq.items) {
        std::string node = configd_tree_canonical(st->tree, *it.node);
        int rc = it.param ? configd_tree_set(&st->tree, node, *it.param, it.value ? *it.value : std::string())
                          : configd_tree_add_node(&st->tree, node);
        printf("configd: set %s %s%s\n", node.c_str(), it.param ? it.param->c_str() : "(node)",
               rc ? "" : " (unchanged)");
        if (rc && seen.insert(node).second)
            changed.push_back(node);
    }
    int rc = 0;
    if (rq.cmd == eSetAndSave)
        rc = save(st);
    answer(rq, rc == 0 ? eConfigApplied : eConfigNotApplied);
    notify(st, changed, rq.send);
}

void handle_delete(const request &rq)
{
    configd_state *st = rq.st;
    std::vector<std::string> prefixes;
    for (const config_item &it : rq.items) {
        // A parameter would ask to delete less than a node: refused rather than guessed.
        if (!it.node || it.param) {
            answer(rq, eConfigNotApplied);
            return;
        }
        std::string prefix = configd_tree_canonical(st->tree, *it.node);
        if (!configd_tree_has(st->tree, prefix)) {
            printf("configd: eDelete from module %d refused: no node %s\n", rq.src, it.node->c_str());
            answer(rq, eConfigNotApplied);
            return;
        }
        prefixes.push_back(prefix);
    }
    // The deletions go out first, in a notice of their own: a client merges the entries of
    // one notice by node, and a slot that is deleted and filled again must reach it as both.
    std::vector<change> removed, moved;
    for (const std::string &prefix : prefixes) {
        for (std::string &path : configd_tree_remove(&st->tree, prefix)) {
            printf("configd: deleted %s\n", path.c_str());
            removed.push_back(change{std::move(path), true});
        }
        if (int n = wifi_slot(prefix))
            renumber_wifi_slots(&st->tree, n, &moved);
    }
    // A deletion is kept on file at once: the phone's screens send no eSave after it.
    int rc = save(st);
    answer(rq, rc == 0 ? eConfigApplied : eConfigNotApplied);
    notify_changes(st, removed, rq.send);
    notify_changes(st, moved, rq.send);
}

void handle_save(const request &rq)
{
    answer(rq, save(rq.st) == 0 ? eConfigApplied : eConfigNotApplied);
}

struct handler {
    uint8_t cmd;
    const char *name;
    void (*fn)(const request &);
};

const handler k_handlers[] = {
    {eGet, "eGet", handle_get},
    {eSet, "eSet", handle_set},
    {eSave, "eSave", handle_save},
    {eDelete, "eDelete", handle_delete},
    {eSetAndSave, "eSetAndSave", handle_set},
};

}  // namespace

void configd_handle(configd_state *st, uint8_t src, const uint8_t *payload, size_t len,
                    const configd_send_fn &send)
{
    if (len == 0)
        return;
    if (payload[0] == eBrokerError) {
        printf("configd: broker error notice, code 0x%02X argument %d\n", len > 1 ? payload[1] : 0,
               len > 2 ? payload[2] : 0);
        return;
    }
    const handler *h = nullptr;
    for (const handler &c : k_handlers)
        if (c.cmd == payload[0])
            h = &c;
    if (!h) {
        printf("configd: ignored command %d from module %d\n", payload[0], src);
        return;
    }
    if (src < 1 || src >= MODULE_COUNT) {
        printf("configd: %s from invalid module %d ignored\n", h->name, src);
        return;
    }
    uint8_t cmd;
    std::vector<config_item> items;
    if (config_codec_decode(payload, len, &cmd, &items) != 0) {
        printf("configd: malformed %s from module %d\n", h->name, src);
        send(src, std::vector<uint8_t>{eConfigNotApplied});
        return;
    }
    h->fn(request{st, src, cmd, items, send});
    fflush(stdout);
}
