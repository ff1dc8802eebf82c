/* The QueueManagement block: queues, classifications from the QoS rules, getters. */
#include "model/qos.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "model/virtual_cfg.h"

// Keeps the QueueManagement values of a device as ready-made text and hands out copies of them by
// index. qos_load fills a block from the configuration: fixed values first, then the queues, then
// one classification for each enabled rule, and the two entry counts last. The name tables turn a
// parameter name into the index the getters take, so their order, the C_ constants and the bare
// indexes in qos_load must agree. The getters reach the block through virtual_device and answer
// with empty text while there is no device.
static const char *const value_names[QOS_VALUES] = {
    "Enable", "MaxQueues", "MaxClassificationEntries", "ClassificationNumberOfEntries", "MaxAppEntries",
    "AppNumberOfEntries", "MaxFlowEntries", "FlowNumberOfEntries", "MaxPolicerEntries", "PolicerNumberOfEntries",
    "MaxQueueEntries", "QueueNumberOfEntries", "DefaultForwardingPolicy", "DefaultPolicer", "DefaultQueue",
    "DefaultDSCPMark", "DefaultEthernetPriorityMark", "AvailableAppList"};
// A position here is the index into QosQueue::value, which qos_load fills with bare numbers. A
// name inserted in the middle would shift the values after it.
static const char *const queue_names[QOS_QUEUE_FIELDS] = {
    "QueueKey", "QueueEnable", "QueueStatus", "QueueInterface", "QueueWeight", "QueuePrecedence",
    "REDThreshold", "REDPercentage", "DropAlgorithm", "SchedulerAlgorithm", "ShapingRate", "ShapingBurstSize"};
static const char *const class_names[QOS_CLASS_FIELDS] = {
    "ClassificationKey", "ClassificationEnable", "ClassificationStatus", "ClassificationOrder", "ClassInterface",
    "DestIP", "DestMask", "DestIPExclude", "SourceIP", "SourceMask", "SourceIPExclude", "Protocol",
    "ProtocolExclude", "DestPort", "DestPortRangeMax", "DestPortExclude", "SourcePort", "SourcePortRangeMax",
    "SourcePortExclude", "SourceMACAddress", "SourceMACMask", "SourceMACExclude", "DestMACAddress", "DestMACMask",
    "DestMACExclude", "Ethertype", "EthertypeExclude", "SourceVendorClassID", "SourceVendorClassIDExclude",
    "SourceUserClassID", "SourceUserClassIDExclude", "DSCPCheck", "DSCPExclude", "DSCPMark",
    "EthernetPriorityCheck", "EthernetPriorityExclude", "EthernetPriorityMark", "VLANIDCheck", "VLANIDExclude",
    "ForwardingPolicy", "ClassPolicer", "ClassQueue", "ClassApp"};
// Runs parallel to class_names: C_DEST_IP is 5, as is "DestIP". Any change must be made in both at
// the same place.
enum {
    C_KEY, C_ENABLE, C_STATUS, C_ORDER, C_IFACE, C_DEST_IP, C_DEST_MASK, C_DEST_IP_EX, C_SRC_IP, C_SRC_MASK,
    C_SRC_IP_EX, C_PROTO, C_PROTO_EX, C_DEST_PORT, C_DEST_PORT_MAX, C_DEST_PORT_EX, C_SRC_PORT, C_SRC_PORT_MAX,
    C_SRC_PORT_EX, C_SRC_MAC, C_SRC_MAC_MASK, C_SRC_MAC_EX, C_DEST_MAC, C_DEST_MAC_MASK, C_DEST_MAC_EX,
    C_ETHERTYPE, C_ETHERTYPE_EX, C_VENDOR, C_VENDOR_EX, C_USER, C_USER_EX, C_DSCP_CHECK, C_DSCP_EX, C_DSCP_MARK,
    C_PRIO_CHECK, C_PRIO_EX, C_PRIO_MARK, C_VLAN_CHECK, C_VLAN_EX, C_FORWARDING, C_POLICER, C_QUEUE, C_APP
};
// Reported as the interface of every queue and every classification.
static const char wan_connection[] = "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1";

// Names must match exactly, including case. A null name skips the loop and gives -1.
static int index_of(const char *const *names, int count, const char *name)
{
    for (int i = 0; name && i < count; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    return -1;
}

int qos_param_index(const char *name)
{
    return index_of(value_names, QOS_VALUES, name);
}

int qos_queue_field(const char *name)
{
    return index_of(queue_names, QOS_QUEUE_FIELDS, name);
}

int qos_class_field(const char *name)
{
    return index_of(class_names, QOS_CLASS_FIELDS, name);
}

/* Copies at most width characters of v. */
static void put(char *dst, size_t cap, const char *v, int width)
{
    snprintf(dst, cap, "%.*s", width, v ? v : "");
}
// dst must be a true array: with a pointer, sizeof would give the size of the pointer instead of
// the room in the buffer.
#define PUT(dst, v, width) put(dst, sizeof dst, v, width)

QosBlock *qos_block_create(void)
{
    // The parentheses zero the text arrays, so unfilled values read as empty text. The block holds
    // vectors, so it has to be released with delete through qos_block_free, not with free.
    QosBlock *b = new QosBlock();
    b->next_queue = b->next_class = 1;
    return b;
}

void qos_block_free(QosBlock *b)
{
    delete b;
}

static bool rule_enabled(config_object *config, int rule)
{
    char node[64], first[3];
    snprintf(node, sizeof node, "config.Internet.QoSRules.QoSRule%d", rule);
    // A missing value becomes "", which atoi reads as 0, so a rule without an Enable entry counts
    // as off.
    PUT(first, config_get_value(config, node, "Enable"), 2);
    return atoi(first) != 0;
}

/* A port "n" or "n:m" (each 0 to 65535) into first and second (-1 without one); false when it
 * is neither. */
static bool parse_ports(const char *v, long *first, long *second)
{
    // "80" gives 80 and -1, "8000:8010" gives 8000 and 8010, and "80x" is refused for its trailing
    // text. The outputs may already be written when the result is false, so use them on true
    // alone.
    char *end;
    *second = -1;
    *first = strtol(v, &end, 10);
    if (end == v || *first < 0 || *first > 65535)
        return false;
    if (*end == ':') {
        const char *s = end + 1;
        *second = strtol(s, &end, 10);
        if (end == s || *second < 0 || *second > 65535)
            return false;
    }
    return *end == 0;
}

// Writes defaults for all rules first, then lets the branch for the rule's type replace some of
// them; an unknown type keeps the defaults. The entry must arrive zeroed and with its instance
// set. Fields without a default, such as the vendor and user class IDs, stay empty.
static void classify(QosClassification &c, config_object *config, int rule)
{
    char node[64];
    snprintf(node, sizeof node, "config.Internet.QoSRules.QoSRule%d", rule);
    auto set = [&](int field, const char *v) { PUT(c.value[field], v, 255); };
    char text[32];
    snprintf(text, sizeof text, "%d", rule);
    set(C_KEY, text);
    set(C_ENABLE, "1");
    set(C_STATUS, "Enabled");
    // The key is the rule's number in the configuration, the order its place among the enabled
    // rules. With rules 2 and 5 enabled in a fresh block, the keys are 2 and 5 and the orders 1
    // and 2.
    snprintf(text, sizeof text, "%d", c.instance);
    set(C_ORDER, text);
    set(C_IFACE, wan_connection);
    PUT(c.value[C_DSCP_MARK], config_get_value(config, node, "OutDSCP"), 6);
    for (int f : {C_DEST_IP_EX, C_SRC_IP_EX, C_PROTO_EX, C_DEST_PORT_EX, C_SRC_PORT_EX, C_SRC_MAC_EX, C_DEST_MAC_EX,
                  C_ETHERTYPE_EX, C_VENDOR_EX, C_USER_EX, C_DSCP_EX, C_PRIO_EX, C_VLAN_EX})
        set(f, "0");
    for (int f : {C_PROTO, C_DEST_PORT, C_DEST_PORT_MAX, C_SRC_PORT, C_SRC_PORT_MAX, C_ETHERTYPE, C_DSCP_CHECK,
                  C_PRIO_CHECK, C_PRIO_MARK, C_VLAN_CHECK, C_POLICER, C_QUEUE, C_APP})
        set(f, "-1");
    set(C_FORWARDING, "0");

    char type[16];
    PUT(type, config_get_value(config, node, "Type"), 15);
    if (strcasecmp(type, "MAC") == 0) {
        // Room for six hex pairs, five colons and the terminator: 12 + 5 + 1 = 18.
        char mac[18];
        PUT(mac, config_get_value(config, node, "Mac"), 17);
        set(C_SRC_MAC, mac);
        set(C_DEST_MAC, mac);
        set(C_SRC_MAC_MASK, "FF:FF:FF:FF:FF:FF");
        set(C_DEST_MAC_MASK, "FF:FF:FF:FF:FF:FF");
        set(C_SRC_MAC_EX, "1");
        set(C_DEST_MAC_EX, "1");
    } else if (strcasecmp(type, "IP") == 0) {
        char start[32], end[32];
        PUT(start, config_get_value(config, node, "StartIP"), 31);
        PUT(end, config_get_value(config, node, "EndIP"), 31);
        // A rule without an end address covers one host: both ends are equal, all 32 bits agree
        // and the mask becomes 255.255.255.255.
        if (!end[0])
            PUT(end, start, 31);
        struct in_addr a, b;
        /* Texts that are not addresses keep the defaults. */
        if (inet_pton(AF_INET, start, &a) == 1 && inet_pton(AF_INET, end, &b) == 1) {
            // Host order puts the top bit of the first octet at bit 31, where the prefix
            // comparison begins.
            uint32_t x = ntohl(a.s_addr), y = ntohl(b.s_addr), mask = 0;
            for (int bit = 31; bit >= 0 && ((x >> bit) & 1) == ((y >> bit) & 1); bit--)
                mask |= 1u << bit;
            struct in_addr m = {htonl(mask)};
            char dotted[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &m, dotted, sizeof dotted);
            set(C_DEST_IP, start);
            set(C_SRC_IP, start);
            set(C_DEST_MASK, dotted);
            set(C_SRC_MASK, dotted);
            set(C_DEST_IP_EX, "1");
            set(C_SRC_IP_EX, "1");
        }
    } else if (strcasecmp(type, "Port") == 0) {
        const char *proto = config_get_value(config, node, "Protocol");
        // strcasecmp needs a real string; the empty one matches no protocol and gives "-1".
        proto = proto ? proto : "";
        set(C_PROTO, strcasecmp(proto, "tcp") == 0 ? "6" : strcasecmp(proto, "udp") == 0 ? "17"
                     : strcasecmp(proto, "icmp") == 0 ? "1" : "-1");
        set(C_PROTO_EX, "1");
        const char *port = config_get_value(config, node, "Port");
        long first, second;
        // A single port leaves second at -1, which is also the text for no range. When the port is
        // missing or malformed, the protocol set above stays and the ports keep "-1".
        if (port && parse_ports(port, &first, &second)) {
            char a[16], b[16];
            snprintf(a, sizeof a, "%ld", first);
            snprintf(b, sizeof b, "%ld", second);
            set(C_DEST_PORT, a);
            set(C_SRC_PORT, a);
            set(C_DEST_PORT_MAX, b);
            set(C_SRC_PORT_MAX, b);
            set(C_DEST_PORT_EX, "1");
            set(C_SRC_PORT_EX, "1");
        }
    } else if (strcasecmp(type, "DSCP") == 0) {
        PUT(c.value[C_DSCP_CHECK], config_get_value(config, node, "DSCP"), 6);
        set(C_DSCP_EX, "1");
    }
}

// Expects a block fresh from qos_block_create. Entries are appended and the instance counters run
// on, so a second call would add queues 7 to 12 beside 1 to 6. The monitoring tree is required but
// not read.
int qos_load(QosBlock *b, config_object *config, config_object *monitoring)
{
    if (!b || !config || !monitoring)
        return -1;
    int enabled = 0;
    for (int i = 0; i < QOS_RULES; i++)
        enabled += rule_enabled(config, i);
    // Listed in the order of value_names. The "6" and "8" are the limits for queues and
    // classifications and have to follow QOS_QUEUES and QOS_RULES. The blanks at 0, 3 and 11 are
    // filled in further down.
    static const char *const fixed[QOS_VALUES] = {"", "6", "8", "", "0", "0", "0", "0", "0",
                                                  "0", "0", "", "", "-1", "-1", "-1", "-1", ""};
    for (int i = 0; i < QOS_VALUES; i++)
        PUT(b->value[i], fixed[i], 5);
    PUT(b->value[0], enabled ? "1" : "0", 5);

    char queue_type[16];
    PUT(queue_type, config_get_value(config, "config.Internet.QoS", "QueueType"), 15);
    for (int i = 0; i < QOS_QUEUES; i++) {
        QosQueue q{};
        q.instance = b->next_queue++;
        char key[16];
        snprintf(key, sizeof key, "%d", i);
        // The key counts from 0 and the instance from 1, so in a fresh block the first queue has
        // key 0 and instance 1.
        PUT(q.value[0], key, 5);
        PUT(q.value[1], "1", 1);
        PUT(q.value[2], "Enabled", 264);
        PUT(q.value[3], wan_connection, 255);
        PUT(q.value[4], "0", 5);
        snprintf(key, sizeof key, "Weight%d", i);
        PUT(q.value[5], config_get_value(config, "config.Internet.QoS", key), 5);
        PUT(q.value[6], "0", 5);
        PUT(q.value[7], "0", 5);
        PUT(q.value[8], "DT", 255);
        // STRICT in any case gives "SP"; all else, including a missing QueueType, gives "WFQ".
        PUT(q.value[9], strcasecmp(queue_type, "STRICT") == 0 ? "SP" : "WFQ", 255);
        PUT(q.value[10], "-1", 5);
        b->queues.push_back(q);
    }
    for (int i = 0; i < QOS_RULES; i++) {
        if (!rule_enabled(config, i))
            continue;
        b->classes.emplace_back();
        // The reference holds until the next emplace_back, which may move the vector's storage, so
        // the entry is finished within this pass.
        QosClassification &c = b->classes.back();
        memset(&c, 0, sizeof c);
        // Must come after the memset, which would wipe it, and before classify, which prints it as
        // the order.
        c.instance = b->next_class++;
        classify(c, config, i);
    }
    // The counts are taken once both vectors are complete, so they agree with what the getters can
    // find.
    snprintf(b->value[3], sizeof b->value[3], "%zu", b->classes.size());
    snprintf(b->value[11], sizeof b->value[11], "%zu", b->queues.size());
    return 0;
}

static QosBlock *current(void)
{
    return virtual_device ? virtual_device->qos : nullptr;
}

char *qos_get(int index)
{
    QosBlock *b = current();
    return strdup(b && index >= 0 && index < QOS_VALUES ? b->value[index] : "");
}

char *qos_get_queue(int queue, int field)
{
    QosBlock *b = current();
    // The queue argument is an instance number, not a position in the vector. The answer is a
    // copy, so it outlives the block.
    if (b && field >= 0 && field < QOS_QUEUE_FIELDS)
        for (const QosQueue &q : b->queues)
            if (q.instance == queue)
                return strdup(q.value[field]);
    return strdup("");
}

char *qos_get_classification(int entry, int field)
{
    QosBlock *b = current();
    if (b && field >= 0 && field < QOS_CLASS_FIELDS)
        for (const QosClassification &c : b->classes)
            if (c.instance == entry)
                return strdup(c.value[field]);
    return strdup("");
}
