// Request handlers of the configuration daemon, one per request type.
#include "configd_proto.h"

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
    if (n.params.empty())
        out->push_back(config_item{n.path, std::nullopt, std::nullopt});
    for (const auto &p : n.params)
        out->push_back(config_item{n.path, p.first, p.second});
}

// Sends every module whose subtrees enclose a changed node the changed nodes it watches.
// changed: paths in order; a path no longer in the tree is reported as removed.
void notify(configd_state *st, const std::vector<std::string> &changed, const configd_send_fn &send)
{
    if (changed.empty())
        return;
    for (const auto &sub : st->subscriptions) {
        std::vector<config_item> items;
        for (const std::string &path : changed) {
            if (!configd_subs_encloses(sub.second, path))
                continue;
            auto it = st->tree.index.find(path);
            if (it == st->tree.index.end())
                items.push_back(config_item{path, std::nullopt, std::nullopt});
            else
                push_node(&items, st->tree.nodes[it->second]);
        }
        if (items.empty())
            continue;
        printf("configd: notify module %d: %zu items\n", sub.first, items.size());
        send(sub.first, config_codec_encode(eNotify, items));
    }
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
    std::vector<std::string> removed;
    for (const std::string &prefix : prefixes)
        for (std::string &path : configd_tree_remove(&st->tree, prefix)) {
            printf("configd: deleted %s\n", path.c_str());
            removed.push_back(std::move(path));
        }
    answer(rq, eConfigApplied);
    notify(st, removed, rq.send);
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
