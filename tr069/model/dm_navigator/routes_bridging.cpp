/* Routes of Layer2Bridging and QueueManagement. */
#include <stdlib.h>
#include <string.h>

#include "model/bridge.h"
#include "navigator.h"
#include "model/qos.h"
#include "routes.h"
#include "client/trace.h"

// Answers reads of the bridging and queue objects by walking the path one table at a time. Each
// level drops the segments it has used, checks the remaining name against a fixed list, and hands
// the position in that list to a bridge_ or qos_ getter as the field number. An unknown name ends
// here, in a log line and 9005, while a path that is too short returns -1 without a log line.
// Nothing is kept between calls.
static int incorrect(const char *log_name, const char *segment)
{
    ERROR("[%s] Incorrect param %s\n", log_name, segment);
    return 9005;
}

// Linear search by exact, case-sensitive match. The returned position is also the field number for
// the model getters, so reordering a name list changes which value is read.
static int field_of(const char *const *names, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    // Callers must test for this before using the result, as no list has a position -1.
    return -1;
}
#define FIELD(names, name) field_of(names, (int)(sizeof names / sizeof names[0]), name)

/* Filter and Marking: the lists are empty, so every known name reads empty. */
static int empty_table(int count, char **seg, const char *const *names, int n, const char *log_name, char **result)
{
    // The table name is already stripped: seg[0] is the instance and seg[1] the parameter. The
    // instance is not looked at, so Filter.1.FilterKey and Filter.7.FilterKey both read empty.
    if (count < 2)
        return -1;
    if (field_of(names, n, seg[1]) < 0)
        return incorrect(log_name, seg[1]);
    *result = strdup("");
    return 0;
}

// Serves Bridge.{i} and its Port and VLAN tables. seg[0] is the bridge instance here, because the
// caller has already removed the word Bridge.
static int ProcessBridge(int count, char **seg, char **result)
{
    // The positions in these three lists are the field numbers for bridge_get, bridge_get_port and
    // bridge_get_vlan. VLANID is in two of them with different numbers: 3 for the bridge, 2 for
    // the VLAN entry.
    static const char *const names[] = {"BridgeStandard", "BridgeName", "BridgeEnable", "VLANID", "X_VLANPriority"};
    static const char *const ports[] = {"PortEnable", "PortInterface", "PortState", "AcceptableFrameTypes"};
    static const char *const vlans[] = {"VLANEnable", "VLANName", "VLANID"};
    if (count < 2)
        return -1;
    int bridge = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    if (strcmp(name, "Port") == 0 || strcmp(name, "VLAN") == 0) {
        // Four segments are needed: bridge, table, entry, parameter. For Bridge.2.Port.3.PortState
        // this function sees {2, Port, 3, PortState}, finds f = 2 and calls bridge_get_port(2, 3,
        // 2).
        if (count < 4)
            return -1;
        // Only Port and VLAN get here, so the first letter is enough to tell them apart. The VLAN
        // branch does not use the entry instance in seg[2], as a bridge reports exactly one VLAN
        // entry.
        bool port = name[0] == 'P';
        int f = port ? FIELD(ports, seg[3]) : FIELD(vlans, seg[3]);
        if (f < 0)
            return incorrect(port ? "ProcessBridgePort" : "ProcessBridgeVlan", seg[3]);
        *result = port ? bridge_get_port(bridge, (int)nav_instance(seg[2]), f) : bridge_get_vlan(bridge, f);
        return 0;
    }
    if (strcmp(name, "PortNumberOfEntries") == 0) {
        *result = bridge_get_port_count(bridge);
        return 0;
    }
    if (strcmp(name, "VLANNumberOfEntries") == 0) {
        *result = strdup("1");
        return 0;
    }
    // The key of an existing bridge is its instance as written in the path. It is copied so that
    // *result does not point into the caller's segments.
    if (strcmp(name, "BridgeKey") == 0) {
        *result = strdup(bridge_exists(bridge) ? seg[0] : "");
        return 0;
    }
    int f = FIELD(names, name);
    if (f < 0)
        return incorrect("ProcessBridge", name);
    *result = bridge_get(bridge, f);
    return 0;
}

// The action is checked before any name, so a write to an unknown name is answered 9008 and not
// 9005.
int ProcessLayer2Bridging(int count, char **seg, const char *, size_t, char **result, int action)
{
    static const char *const filters[] = {"FilterStatus",          "FilterKey",       "FilterEnable",
                                          "FilterBridgeReference", "FilterInterface", "VLANIDFilter"};
    // empty_table gets the list lengths as the literals 6 and 9 below. Adding a name here or to
    // filters means changing its literal too, or the new name stays unknown.
    static const char *const markings[] = {"MarkingStatus",    "MarkingEnable",          "MarkingKey",
                                           "VLANIDMarkOverride", "MarkingInterface",     "MarkingBridgeReference",
                                           "EthernetPriorityMark", "VLANIDUntag",        "VLANIDMark"};
    static const char *const available[] = {"AvailableInterfaceKey", "InterfaceType", "InterfaceReference"};
    if (count < 1)
        return -1;
    if (action != NAV_GET)
        return 9008;
    const char *name = seg[0];
    // The counters take no arguments, so one loop serves them all; a new count needs only a row
    // here.
    struct {
        const char *name;
        char *(*get)(void);
    } counts[] = {{"BridgeNumberOfEntries", bridge_get_count},
                  {"MarkingNumberOfEntries", bridge_get_marking_count},
                  {"FilterNumberOfEntries", bridge_get_filter_count},
                  {"AvailableInterfaceNumberOfEntries", bridge_get_available_count}};
    for (const auto &c : counts) {
        if (strcmp(c.name, name) == 0) {
            *result = c.get();
            return 0;
        }
    }
    if (strcmp(name, "Bridge") == 0)
        return ProcessBridge(count - 1, seg + 1, result);
    if (strcmp(name, "Filter") == 0)
        return empty_table(count - 1, seg + 1, filters, 6, "ProcessFilter", result);
    if (strcmp(name, "Marking") == 0)
        return empty_table(count - 1, seg + 1, markings, 9, "ProcessMarking", result);
    // AvailableInterface.{i}.<param>: unlike the tables above, its segments are not shifted, so
    // the instance is seg[1] and the parameter seg[2].
    if (strcmp(name, "AvailableInterface") == 0) {
        if (count < 3)
            return -1;
        int f = FIELD(available, seg[2]);
        if (f < 0)
            return incorrect("ProcessBridgeAvailableInterface", seg[2]);
        *result = bridge_get_available((int)nav_instance(seg[1]), f);
        return 0;
    }
    return incorrect("ProcessLayer2Bridging", name);
}

// Three names open a table that needs an instance and a parameter; any other first segment is
// looked up as a parameter of the object itself.
int ProcessQueueManagement(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    if (action != NAV_GET)
        return 9008;
    const char *name = seg[0];
    bool table = strcmp(name, "Classification") == 0 || strcmp(name, "Queue") == 0 || strcmp(name, "Policer") == 0;
    if (table) {
        if (count < 3)
            return -1;
        int entry = (int)nav_instance(seg[1]);
        // Policer has no known parameters, so every name below it is refused. The three table
        // names differ in their first letter, which is what this test and the next rely on.
        if (name[0] == 'P')
            return incorrect("ProcessPolicer", seg[2]);
        bool queue = name[0] == 'Q';
        int f = queue ? qos_queue_field(seg[2]) : qos_class_field(seg[2]);
        if (f < 0)
            return incorrect(queue ? "ProcessQueue" : "ProcessClassification", seg[2]);
        *result = queue ? qos_get_queue(entry, f) : qos_get_classification(entry, f);
        return 0;
    }
    int i = qos_param_index(name);
    if (i < 0)
        return incorrect("ProcessQueueManagement", name);
    *result = qos_get(i);
    return 0;
}
