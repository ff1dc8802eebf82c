// Groups of modules and the broker's inbox service, where modules join and leave them.
#include "modules.h"
#include "modules_internal.h"

#include <string.h>

#include "block_pool.h"
#include "trace.h"

namespace {

const int GROUP_COUNT = 10;

const uint8_t group_ids[GROUP_COUNT] = {0x80, 0x81, 0x84, 0x85, 0x89, 0x8A, 0x8B, 0x96, 0x97, 0xFE};

struct group_node {
    uint8_t id;
    uint8_t members[GROUP_MAX_MEMBERS]; /* in join order */
    uint8_t count;
    group_node *prev, *next;
};

/* The group list never changes shape after groups_init; groups_lock guards the members
 * and counts. It is never held while a slot lock is taken. */
group_node group_storage[GROUP_COUNT];
group_node *groups_head;
pthread_mutex_t groups_lock = PTHREAD_MUTEX_INITIALIZER;

group_node *group_find(uint8_t id)
{
    for (group_node *g = groups_head; g; g = g->next)
        if (g->id == id)
            return g;
    return nullptr;
}

/* -1 no such group, 1 already a member, 0 appended. Caller holds groups_lock. */
int group_add_member(uint8_t group, uint8_t module)
{
    group_node *g = group_find(group);
    if (!g)
        return -1;
    for (int i = 0; i < g->count; i++)
        if (g->members[i] == module)
            return 1;
    if (g->count >= GROUP_MAX_MEMBERS)
        return -1;
    g->members[g->count++] = module;
    return 0;
}

/* The last member takes the place of the one removed. Caller holds groups_lock. */
void group_remove_member(uint8_t group, uint8_t module)
{
    group_node *g = group_find(group);
    if (!g)
        return;
    for (int i = 0; i < g->count; i++) {
        if (g->members[i] == module) {
            g->members[i] = g->members[g->count - 1];
            g->count--;
            return;
        }
    }
}

}  // namespace

int group_members(uint8_t group, uint8_t out[GROUP_MAX_MEMBERS])
{
    pthread_mutex_lock(&groups_lock);
    group_node *g = group_find(group);
    int n = -1;
    if (g) {
        n = g->count;
        memcpy(out, g->members, n);
    }
    pthread_mutex_unlock(&groups_lock);
    return n;
}

void groups_init(void)
{
    group_node *prev = nullptr;
    groups_head = nullptr;
    for (int i = 0; i < GROUP_COUNT; i++) {
        group_node *g = &group_storage[i];
        memset(g, 0, sizeof *g);
        g->id = group_ids[i];
        g->prev = prev;
        if (prev)
            prev->next = g;
        else
            groups_head = g;
        prev = g;
    }
}

void inbox_handle(broker_msg *m)
{
    uint8_t src = m->src;
    if (m->len < 2) {
        block_free(m);
        return;
    }
    uint8_t cmd = m->payload[0];
    uint8_t group = m->payload[1];

    if (cmd == eGroupRegister) {
        if ((group & BROKER_GROUP_BIT) && is_module_id(src)) {
            pthread_mutex_lock(&groups_lock);
            int rc = group_add_member(group, src);
            pthread_mutex_unlock(&groups_lock);
            if (rc < 0) {
                send_error(src, BROKER_ERR_UNKNOWN_GROUP, group);
                trace_print(TRACE_WARN, "Incorrect group ID: %d to register, src: %d\n", group, src);
            } else {
                if (rc == 0)
                    trace_print(TRACE_INFO, "INIT: module_id %d was added to group %d\n", src, group);
                else
                    trace_print(TRACE_INFO, "INIT: module_id %d has already registered in group %d\n",
                                src, group);
                // The reply is the request turned round: len, seq and extra bytes stay.
                m->src = MODULE_BROKER;
                m->dst = src;
                m->payload[0] = eGroupRegisterAck;
                m->payload[1] = BROKER_MAGIC0;
                module_send_locked(src, m);
            }
        }
    } else if (cmd == eGroupUnregister) {
        if ((group & BROKER_GROUP_BIT) && is_module_id(src)) {
            pthread_mutex_lock(&groups_lock);
            group_remove_member(group, src);
            pthread_mutex_unlock(&groups_lock);
            trace_print(TRACE_INFO, "INIT: module_id %d was deleted from group %d\n", src, group);
        }
    } else {
        trace_print(TRACE_ERR, "INIT: Unknow type of message from module_id %d\n", src);
    }
    block_free(m);
}

void init_loop(void)
{
    for (;;) {
        broker_msg *m = static_cast<broker_msg *>(mqueue_pop(&slots[MODULE_BROKER].inbox));
        if (m)
            inbox_handle(m);
    }
}
