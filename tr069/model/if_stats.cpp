/* Interface statistics readers over the kernel's files (through the run root). */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "phone/run_root.h"
#include "model/virtual_cfg.h"

// Reads interface counters from small text files into an InterfaceStats, with paths mapped through
// run_root_path. read_wlan_stats parses one file of named lines, while read_if_stats and
// read_port_stats read one file per counter. A counter that cannot be read keeps its earlier
// value, so the caller must initialise the structure before the first read. if_stats_counter then
// picks a counter by index for callers that work with numbered parameters.
static FILE *open_device(const char *device)
{
    char path[512];
    return run_root_path(path, sizeof path, device) == 0 ? fopen(path, "r") : nullptr;
}

void read_wlan_stats(const char *iface, InterfaceStats *st)
{
    // Ties a name in the file to the place of its counter, so a new counter needs just a row. The
    // offsets must point at uint64_t members, because the store below writes through that type.
    static const struct {
        const char *name;
        size_t offset;
    } fields[] = {
        {"tx_packets", offsetof(InterfaceStats, tx_packets)},
        {"tx_bytes", offsetof(InterfaceStats, tx_bytes)},
        {"tx_ucast_pkts", offsetof(InterfaceStats, tx_unicast)},
        {"tx_mcast_pkts", offsetof(InterfaceStats, tx_multicast)},
        {"tx_bcast_pkts", offsetof(InterfaceStats, tx_broadcast)},
        {"tx_drops", offsetof(InterfaceStats, tx_discard)},
        {"rx_packets", offsetof(InterfaceStats, rx_packets)},
        {"rx_bytes", offsetof(InterfaceStats, rx_bytes)},
        {"rx_ucast_pkts", offsetof(InterfaceStats, rx_unicast)},
        {"rx_mcast_pkts", offsetof(InterfaceStats, rx_multicast)},
        {"rx_bcast_pkts", offsetof(InterfaceStats, rx_broadcast)},
        {"rx_drops", offsetof(InterfaceStats, rx_discard)},
    };
    // The name becomes one component of the path; a slash in it would lead to another directory.
    if (!iface || strchr(iface, '/'))
        return;
    char device[128];
    snprintf(device, sizeof device, "/proc/%s/stats", iface);
    FILE *f = open_device(device);
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        // Lines have the form "name : value". A line without a colon, such as a heading, is
        // skipped.
        char *colon = strchr(line, ':');
        if (!colon)
            continue;
        *colon = 0;
        // Leading blanks are skipped and the name ends at the next blank, so "  tx_bytes  : 1234"
        // yields "tx_bytes" and 1234.
        char *name = line + strspn(line, " \t");
        name[strcspn(name, " \t")] = 0;
        char *value = colon + 1;
        value += strspn(value, " \t");
        char *end;
        long v = strtol(value, &end, 10);
        // strtol leaves end at the start when there is no digit; the counter is then kept instead
        // of being set to 0.
        if (end == value)
            continue;
        // Unknown names match no row and are ignored; if a name occurs twice, the later line wins.
        for (const auto &fld : fields)
            if (strcmp(name, fld.name) == 0)
                *(uint64_t *)((char *)st + fld.offset) = (uint64_t)(int64_t)(int32_t)v;
    }
    fclose(f);
}

/* One unsigned decimal counter from a file; unchanged when it cannot be read. */
static void read_counter(const char *device, uint64_t *out)
{
    FILE *f = open_device(device);
    if (!f)
        return;
    unsigned long long v;
    // The target is written after a successful conversion, so an empty or non-numeric file does
    // not disturb it.
    if (fscanf(f, "%llu", &v) == 1)
        *out = v;
    fclose(f);
}

// Builds one path per counter, for instance /sys/class/net/eth0/statistics/rx_bytes. Each file
// stands alone: if one is missing, the others are still read.
void read_if_stats(const char *iface, InterfaceStats *st)
{
    static const struct {
        const char *name;
        size_t offset;
    } files[] = {
        {"rx_errors", offsetof(InterfaceStats, rx_errors)},       {"tx_errors", offsetof(InterfaceStats, tx_errors)},
        {"rx_dropped", offsetof(InterfaceStats, rx_dropped)},     {"tx_dropped", offsetof(InterfaceStats, tx_dropped)},
        {"rx_packets", offsetof(InterfaceStats, rx_packets)},     {"tx_packets", offsetof(InterfaceStats, tx_packets)},
        {"tx_bytes", offsetof(InterfaceStats, tx_bytes)},         {"rx_bytes", offsetof(InterfaceStats, rx_bytes)},
        {"rx_unicast", offsetof(InterfaceStats, rx_unicast)},     {"tx_unicast", offsetof(InterfaceStats, tx_unicast)},
        {"rx_discard", offsetof(InterfaceStats, rx_discard)},     {"tx_discard", offsetof(InterfaceStats, tx_discard)},
        {"rx_multicast", offsetof(InterfaceStats, rx_multicast)}, {"tx_multicast", offsetof(InterfaceStats, tx_multicast)},
        {"rx_broadcast", offsetof(InterfaceStats, rx_broadcast)}, {"tx_broadcast", offsetof(InterfaceStats, tx_broadcast)},
        {"rx_unknown", offsetof(InterfaceStats, rx_unknown)},
    };
    if (!iface || strchr(iface, '/'))
        return;
    for (const auto &fl : files) {
        char device[256];
        snprintf(device, sizeof device, "/sys/class/net/%s/statistics/%s", iface, fl.name);
        read_counter(device, (uint64_t *)((char *)st + fl.offset));
    }
}

void read_port_stats(int port, InterfaceStats *st)
{
    /* The error counters also fill the dropped and discard counters. */
    static const struct {
        const char *name;
        int count;
        // Unused places are 0, which is itself a possible offset, so count decides how many are
        // written.
        size_t offsets[3];
    } files[] = {
        {"rx_errors", 3, {offsetof(InterfaceStats, rx_errors), offsetof(InterfaceStats, rx_dropped), offsetof(InterfaceStats, rx_discard)}},
        {"tx_errors", 3, {offsetof(InterfaceStats, tx_errors), offsetof(InterfaceStats, tx_dropped), offsetof(InterfaceStats, tx_discard)}},
        {"rx_packets", 1, {offsetof(InterfaceStats, rx_packets)}},
        {"tx_packets", 1, {offsetof(InterfaceStats, tx_packets)}},
        {"tx_bytes", 1, {offsetof(InterfaceStats, tx_bytes)}},
        {"rx_bytes", 1, {offsetof(InterfaceStats, rx_bytes)}},
        {"rx_unicast", 1, {offsetof(InterfaceStats, rx_unicast)}},
        {"tx_unicast", 1, {offsetof(InterfaceStats, tx_unicast)}},
        {"rx_multicast", 1, {offsetof(InterfaceStats, rx_multicast)}},
        {"tx_multicast", 1, {offsetof(InterfaceStats, tx_multicast)}},
        {"rx_broadcast", 1, {offsetof(InterfaceStats, rx_broadcast)}},
        {"tx_broadcast", 1, {offsetof(InterfaceStats, tx_broadcast)}},
    };
    // Valid ports are 0 to 4; for another number the structure is left entirely alone.
    if (port < 0 || port > 4)
        return;
    for (const auto &fl : files) {
        char device[256];
        snprintf(device, sizeof device, "/proc/sys/net/port-stats/p%d/%s", port, fl.name);
        uint64_t v;
        bool read = false;
        FILE *f = open_device(device);
        if (f) {
            unsigned long long x;
            read = fscanf(f, "%llu", &x) == 1;
            v = x;
            fclose(f);
        }
        // Skipping here leaves the old values of each target of this file in place.
        if (!read)
            continue;
        // One reading can go to several counters: an rx_errors of 7 sets rx_errors, rx_dropped and
        // rx_discard to 7.
        for (int i = 0; i < fl.count; i++)
            *(uint64_t *)((char *)st + fl.offsets[i]) = v;
    }
    // No file in the table supplies this counter, so it is set to zero rather than left with an
    // old value.
    st->rx_unknown = 0;
}

// The order is the same as that of stats_names in the WAN routes: 0 is received errors, 2 sent
// bytes, 14 unknown protocols. The dropped counters have no index. An index outside 0 to 14 gives
// -1 and leaves *out unwritten.
int if_stats_counter(const InterfaceStats *s, int index, uint64_t *out)
{
    const uint64_t counters[] = {s->rx_errors,    s->tx_errors,    s->tx_bytes,     s->rx_bytes,
                                 s->rx_packets,   s->tx_packets,   s->tx_unicast,   s->rx_unicast,
                                 s->tx_discard,   s->rx_discard,   s->tx_multicast, s->rx_multicast,
                                 s->tx_broadcast, s->rx_broadcast, s->rx_unknown};
    if (index < 0 || index >= (int)(sizeof counters / sizeof counters[0]))
        return -1;
    *out = counters[index];
    return 0;
}
