/* The VoiceService block between builds: call slots and feature status before each session,
 * and the copy and announcement of notified voice settings. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "client/config_store.h"
#include "cwmp/cwmp.h"
#include "client/ipc.h"
#include "client/trace.h"
#include "model/voice/voice_service.h"
#include "model/voice/voice_tables.h"

// The position of a name here is its index in calls[slot][field]. voice_get_session and
// session_count in voice_line.cpp use the same positions as plain numbers, so a reordering must
// change them too.
static const char *const call_fields[VS_CALL_FIELDS] = {"StartTime", "SIPCallID", "SessionDuration",
                                                        "State",     "RemoteIP",  "RemotePort",
                                                        "Remote",    "RemoteName", "LocalPort"};
enum { FIELD_STATE = 3 };

/* Levels 0 to 4 of the two statuses. */
static const char *const waiting_texts[] = {"Disabled", "Idle", "SecondaryRinging", "SecondaryConnecting",
                                            "SecondaryConnected"};
// Indexed by the same level as waiting_texts. The level passed in starts at 1, so entry 0 just
// keeps the two arrays aligned.
static const char *const conference_texts[] = {"", "Idle", "SecondaryCalling", "SecondaryConnecting",
                                               "SecondaryConnected"};

// Turns the call states of one line into a level: 1 with no second call, 4 with two or more active
// calls, 2 or 3 when an active call is joined by a ringing or ringback one. "talking" with
// "ringing" gives count 1 and level 2, SecondaryRinging; a lone "ringing" gives count 0 and stays
// Idle.
static void derive_status(VoiceLine *l)
{
    static const char *const active[] = {"talking",  "waiting",  "conference",
                                         "holded",   "transfer", "wait_talking"};
    int count = 0;
    bool ringing = false, ringback = false, conference = false;
    for (int i = 0; i < VS_CALL_SLOTS; i++) {
        const char *state = l->calls[i][FIELD_STATE];
        for (const char *a : active)
            count += strcmp(state, a) == 0;
        ringing = ringing || strcmp(state, "ringing") == 0;
        ringback = ringback || strcmp(state, "ringback") == 0;
        conference = conference || strcmp(state, "conference") == 0;
    }
    int level = 1;
    if (count > 1)
        level = 4;
    // Tested after the count, so it replaces level 4: "talking", "holded" and "ringing" together
    // give 2.
    if (count >= 1 && ringing)
        level = 2;
    else if (count >= 1 && ringback)
        level = 3;
    // The status text is input as well as output: once it reads "Disabled" it stays so here,
    // whatever the calls do, until other code stores another text.
    int waiting = strcmp(l->call_waiting_status, "Disabled") == 0 ? 0 : level;
    snprintf(l->call_waiting_status, sizeof l->call_waiting_status, "%s", waiting_texts[waiting]);
    // A slot in "conference" wins over the level, and a disabled call waiting has no effect on
    // this status.
    snprintf(l->conference_status, sizeof l->conference_status, "%s",
             conference ? "InConferenceCall" : conference_texts[level]);
}

// Copies the call slots from a Monitoring tree, then derives both statuses per line. A key the
// tree does not give keeps its earlier text in the slot.
void voice_apply_calls(VoiceServiceBlock *b, config_object *monitoring)
{
    if (!b || !monitoring)
        return;
    for (int n = 0; n < VD_LINES; n++) {
        VoiceLine *l = &b->line[n];
        for (int i = 0; i < VS_CALL_SLOTS; i++) {
            char node[64];
            // Lines and calls count from 0 in the tree, as in the block.
            snprintf(node, sizeof node, "Monitoring.VoIP.Line%d.Calls.Call%d", n, i);
            for (int f = 0; f < VS_CALL_FIELDS; f++)
                if (const char *v = config_get_value(monitoring, node, call_fields[f]))
                    snprintf(l->calls[i][f], VD_TEXT, "%.1023s", v);
        }
        derive_status(l);
    }
}

void voice_update_calls(VoiceServiceBlock *b)
{
    if (!b)
        return;
    config_object *obj = create_config_object(0);
    if (obj && PutConfigGet("Monitoring", obj))
        voice_apply_calls(b, obj);
    // The block holds copies of the texts, so the tree can go at once; after a failed fetch the
    // block is unchanged.
    free_config_object(obj);
}

static void announce(CwmpContext *ctx, const char *prefix, const char *name)
{
    char path[512];
    snprintf(path, sizeof path, "%s.%s", prefix, name);
    cwmp_value_changed(ctx, path);
}

/* Copies the notified keys of one group and announces what presents them. */
static void apply_group(CwmpContext *ctx, config_object *notify, VoiceServiceBlock *b, int group, int line)
{
    static const char profile_fmt[] = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.%d";
    const VoiceGroup &g = voice_groups[group];
    char node[128];
    // The node text serves as a format for the 0-based line; one without a conversion ignores the
    // argument.
    snprintf(node, sizeof node, g.node, line);
    if (!config_has_node(notify, node))
        return;
    char(*values)[VD_TEXT] = voice_group_values(b, group, line);
    /* A notice carries the whole node: only keys whose value differs from the block changed. */
    std::vector<char> changed(g.count);
    // The whole group is compared and copied before the first announcement. Each comparison must
    // come before its own copy, or no change would show.
    for (int i = 0; i < g.count; i++) {
        const char *v = config_get_value(notify, node, g.keys[i].key);
        if (v) {
            // Compares just the 1023 characters that can be stored; a full comparison would report
            // a longer text as changed at every notice.
            changed[i] = strncmp(values[i], v, VD_TEXT - 1) != 0;
            snprintf(values[i], VD_TEXT, "%.1023s", v);
        }
    }
    // Without a context the values are still copied, but nothing is announced.
    for (int i = 0; ctx && i < g.count; i++) {
        if (!g.keys[i].announce || !config_has_value(notify, node, g.keys[i].key) || !changed[i])
            continue;
        char prefix[256];
        // One stored setting appears under both profiles, so one change yields two announcements.
        if (g.scope == VS_BOTH_PROFILES) {
            for (int p = 1; p <= VD_LINES; p++) {
                snprintf(prefix, sizeof prefix, profile_fmt, p);
                announce(ctx, prefix, g.keys[i].announce);
            }
            continue;
        }
        if (g.scope == VS_LINE) {
            /* Each profile holds one line, the configuration line of its own number: the
             * account's ProfileID does not move it. */
            char fmt[128];
            snprintf(fmt, sizeof fmt, "%s.Line.1", profile_fmt);
            snprintf(prefix, sizeof prefix, fmt, line + 1);
        } else {
            snprintf(prefix, sizeof prefix, profile_fmt, line + 1);
        }
        announce(ctx, prefix, g.keys[i].announce);
        // This key is presented by two parameters, so a change also announces Enable under the
        // same prefix.
        if (group == VG_SIP && strcmp(g.keys[i].key, "Enable") == 0)
            announce(ctx, prefix, "Enable");
    }
}

// Applies a notice group by group and returns 0 even if it holds none of the groups; -1 means a
// missing notice or block. ctx may be NULL.
int voice_block_apply_notify(CwmpContext *ctx, config_object *notify, VoiceServiceBlock *b)
{
    if (!notify || !b)
        return -1;
    apply_group(ctx, notify, b, VG_COMMON, 0);
    apply_group(ctx, notify, b, VG_QOS, 0);
    for (int n = 0; n < VD_LINES; n++)
        apply_group(ctx, notify, b, VG_RTP, n);
    for (int n = 0; n < VD_LINES; n++)
        for (int group : {VG_ACCOUNT, VG_SERVICES, VG_PHYSICAL})
            apply_group(ctx, notify, b, group, n);
    for (int n = 0; n < VD_LINES; n++)
        for (int group : {VG_SIP, VG_CODECS, VG_DIALPLAN, VG_SRTP})
            apply_group(ctx, notify, b, group, n);
    return 0;
}
