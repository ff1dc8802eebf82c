// Network helpers: route choice, the route watch, and the rtnetlink and interface lookups in a
// network namespace of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "links_test_util.h"
#include "net/net.h"
#include "net/pbx_net.h"

namespace {

// The result is in network byte order, the order in which the route entries hold their addresses
// and masks, so it can be compared with them directly.
uint32_t ip(const char *text)
{
    return inet_addr(text);
}

// A route list built in array order, as init_new_route_static links it.
struct route_table {
    // The next pointers point into this vector, so it must not grow once it is linked, and a copy
    // of the struct would still point into the original. The tests hand tables on by address or
    // through head().
    std::vector<route_entry> entries;
    route_table(std::initializer_list<std::tuple<const char *, int, const char *>> rows)
    {
        // A row reads destination, prefix length, gateway, but the entry is filled as destination,
        // gateway, mask, hence get<2> ahead of get<1>.
        for (const auto &r : rows)
            entries.push_back({ip(std::get<0>(r)), ip(std::get<2>(r)), route_prefix_mask(std::get<1>(r)), nullptr});
        // Linking waits until the last push_back, since a growing vector may move its elements and
        // leave earlier pointers dangling. The last entry keeps its null next.
        for (size_t i = 0; i + 1 < entries.size(); i++)
            entries[i].next = &entries[i + 1];
    }
    const route_entry *head() const { return entries.empty() ? nullptr : &entries[0]; }
};

TEST(NetRoutes, LongestPrefixWins)
{
    route_table t({{"0.0.0.0", 0, "192.168.1.1"},
                   {"10.0.0.0", 8, "0.0.0.0"},
                   {"10.1.0.0", 16, "10.0.0.254"},
                   {"10.1.2.0", 24, "10.0.0.253"},
                   {"10.1.0.0", 16, "10.0.0.99"}}); // same prefix later in the list: first one stays
    struct {
        const char *addr;
        const char *gw;
    } cases[] = {
        {"8.8.8.8", "192.168.1.1"},
        {"10.200.0.1", "0.0.0.0"},
        {"10.1.9.9", "10.0.0.254"},
        {"10.1.2.3", "10.0.0.253"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.addr);
        const route_entry *r = route_lookup(t.head(), ip(c.addr));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->gw, ip(c.gw));
    }
    route_table no_default({{"10.0.0.0", 8, "0.0.0.0"}});
    EXPECT_EQ(route_lookup(no_default.head(), ip("11.0.0.1")), nullptr);
    // Prefix 0 deserves its own check: computing its mask by shifting a 32-bit value by 32 would
    // be undefined in C++.
    EXPECT_EQ(route_prefix_mask(0), 0u);
    EXPECT_EQ(route_prefix_mask(24), ip("255.255.255.0"));
    EXPECT_EQ(route_prefix_mask(32), 0xFFFFFFFFu);
}

// One RTM_NEWROUTE message with the given table, prefix and attributes.
void add_route_msg(std::vector<uint8_t> &buf, int table, int dst_len, const char *dst, const char *gw,
                   bool bad_attr = false)
{
    // Room for the netlink header and the rtmsg comes first; the attributes are appended behind it
    // and the headers are filled in at the end.
    std::vector<uint8_t> msg(NLMSG_LENGTH(sizeof(rtmsg)), 0);
    auto add_attr = [&msg](int type, uint32_t value) {
        size_t off = msg.size();
        msg.resize(off + RTA_SPACE(4), 0);
        // The pointer is taken after the resize, which may have moved the buffer. The offset was
        // saved before it, while size() was still the old end.
        rtattr *a = (rtattr *)(msg.data() + off);
        a->rta_type = (unsigned short)type;
        a->rta_len = RTA_LENGTH(4);
        memcpy(RTA_DATA(a), &value, 4);
    };
    // Without RTA_DST and with prefix length 0 the message describes a default route, which the
    // parser must report as destination 0.
    if (dst)
        add_attr(RTA_DST, ip(dst));
    if (gw)
        add_attr(RTA_GATEWAY, ip(gw));
    if (bad_attr) {
        size_t off = msg.size();
        msg.resize(off + 8, 0);
        rtattr *a = (rtattr *)(msg.data() + off);
        a->rta_type = RTA_GATEWAY;
        a->rta_len = 200; // runs past the message
    }
    // Written last because only now is the final length known and the buffer no longer moves. Each
    // attribute takes 8 bytes after the 28 of headers, so message sizes stay multiples of 4 and
    // the next message in the reply starts aligned.
    nlmsghdr *nh = (nlmsghdr *)msg.data();
    nh->nlmsg_len = (uint32_t)msg.size();
    nh->nlmsg_type = RTM_NEWROUTE;
    rtmsg *rt = (rtmsg *)NLMSG_DATA(nh);
    rt->rtm_family = AF_INET;
    rt->rtm_table = (unsigned char)table;
    rt->rtm_dst_len = (unsigned char)dst_len;
    buf.insert(buf.end(), msg.begin(), msg.end());
}

void add_done_msg(std::vector<uint8_t> &buf)
{
    nlmsghdr nh;
    memset(&nh, 0, sizeof nh);
    // The end marker carries a 4-byte status after its 16-byte header; the four zeros appended
    // below are that status.
    nh.nlmsg_len = NLMSG_LENGTH(4);
    nh.nlmsg_type = NLMSG_DONE;
    const uint8_t *p = (const uint8_t *)&nh;
    buf.insert(buf.end(), p, p + sizeof nh);
    buf.insert(buf.end(), 4, 0);
}

TEST(NetRoutes, ParseDumpKeepsOneTableAndStopsAtCapacity)
{
    // Table 254 is asked for with room for two: the first message is taken, the table-20 one
    // skipped, the one with the malformed attribute taken, and the last one dropped for lack of
    // space.
    std::vector<uint8_t> reply;
    add_route_msg(reply, 254, 0, nullptr, "192.168.1.1");
    add_route_msg(reply, 20, 24, "192.168.50.0", "10.0.0.3");
    add_route_msg(reply, 254, 24, "192.168.1.0", nullptr, true);
    add_route_msg(reply, 254, 16, "172.16.0.0", "192.168.1.254");
    route_entry routes[2];
    memset(routes, 0, sizeof routes);
    int count = 0;
    // The result 0 means that no end marker was seen and more replies may follow. The reply built
    // below with NLMSG_DONE returns 1.
    EXPECT_EQ(route_parse_reply(reply.data(), reply.size(), 254, routes, 2, &count), 0);
    ASSERT_EQ(count, 2); // the third route of table 254 does not fit
    EXPECT_EQ(routes[0].dst, 0u);
    EXPECT_EQ(routes[0].gw, ip("192.168.1.1"));
    EXPECT_EQ(routes[0].next, &routes[1]);
    EXPECT_EQ(routes[1].dst, ip("192.168.1.0")); // attributes up to the malformed one are kept
    // The gateway was the malformed attribute, so none is set, even though the route itself is
    // kept.
    EXPECT_EQ(routes[1].gw, 0u);
    EXPECT_EQ(routes[1].mask, ip("255.255.255.0"));
    EXPECT_EQ(routes[1].next, nullptr);

    std::vector<uint8_t> last;
    add_route_msg(last, 20, 24, "192.168.50.0", "10.0.0.3");
    add_done_msg(last);
    route_entry t20[4];
    count = 0;
    EXPECT_EQ(route_parse_reply(last.data(), last.size(), 20, t20, 4, &count), 1);
    EXPECT_EQ(count, 1);

    // A length field beyond the reply ends the walk without reading past it.
    std::vector<uint8_t> broken;
    add_route_msg(broken, 254, 8, "10.0.0.0", nullptr);
    ((nlmsghdr *)broken.data())->nlmsg_len = 4096;
    count = 0;
    EXPECT_EQ(route_parse_reply(broken.data(), broken.size(), 254, t20, 4, &count), 0);
    EXPECT_EQ(count, 0);
}

// The watch remembers the gateways between calls, so the order of the steps matters. Moving from
// .254 to .1 reports 1 once, and repeating the same table gives 0. Losing the default route is a
// change too, even though a lookup for the registrar then finds nothing. With an empty registrar
// and a null proxy there is nothing to compare, so the new table reports 0.
TEST(NetRoutes, RouteWatchReportsChangesOnce)
{
    route_watch_reset();
    route_table via1({{"0.0.0.0", 0, "192.168.1.1"}});
    route_table via254({{"0.0.0.0", 0, "192.168.1.254"}});
    route_table proxy_only({{"10.5.0.0", 16, "0.0.0.0"}});
    struct step {
        const char *what;
        const route_table *table;
        const char *registrar;
        const char *proxy;
        int expected;
    } steps[] = {
        {"first call only remembers", &via254, "8.8.8.8", "10.5.0.7", 0},
        {"gateway back to .1", &via1, "8.8.8.8", "10.5.0.7", 1},
        {"same table", &via1, "8.8.8.8", "10.5.0.7", 0},
        {"default route gone for the registrar", &proxy_only, "8.8.8.8", "10.5.0.7", 1},
        {"reported once", &proxy_only, "8.8.8.8", "10.5.0.7", 0},
        {"no servers", &via1, "", nullptr, 0},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(compare_routes_sip(s.table->head(), s.registrar, s.proxy), s.expected);
    }
}

TEST(NetNames, MediaModeNames)
{
    EXPECT_STREQ(media_mode_name(1), "start");
    EXPECT_STREQ(media_mode_name(0), "stop");
    EXPECT_STREQ(media_mode_name(7), "__undef_media_mode");
}

// Results of the checks made inside the namespace.
struct netns_result {
    int setup_ok;
    int main_rc, main_count;
    uint32_t main_gw_default;
    int table20_count;
    uint32_t table20_dst;
    int many_rc, many_count;
    int compare_first, compare_changed, compare_again;
    int getip_rc;
    char getip_text[16];
    int getip_down_rc;
    int local_rc;
    char slot_text[16];
    int missing_rc;
};

int run(const char *cmd)
{
    return system(cmd);
}

// Runs in the forked child and does not return. It records results instead of asserting, because a
// failed assertion here would not reach the parent's test. _exit skips the cleanup handlers
// inherited from the test program.
void netns_child(int fd)
{
    netns_result r;
    memset(&r, 0, sizeof r);
    // unshare comes first in the condition: if it fails, no ip command runs and the host's own
    // network stays as it was. The commands are chained with &&, so 0 means each one worked. d1
    // gets an address but is not brought up, for the check of an interface that is down.
    r.setup_ok = unshare(CLONE_NEWNET) == 0 &&
                 run("ip link set lo up && ip link add d0 type veth peer name d0p && ip link set d0p up && "
                     "ip link set d0 up && "
                     "ip addr add 10.9.0.2/24 dev d0 && ip route add default via 10.9.0.1 && "
                     "ip route add 172.16.0.0/16 via 10.9.0.254 && "
                     "ip route add 192.168.50.0/24 via 10.9.0.3 table 20 && "
                     "ip link add d1 type veth peer name d1p && ip addr add 10.8.0.2/24 dev d1") == 0;
    if (r.setup_ok) {
        route_entry routes[ROUTE_LIST_SIZE];
        voip_route_table = 254;
        r.main_rc = init_new_route_static(routes, ROUTE_LIST_SIZE, &r.main_count);
        const route_entry *def = route_lookup(&routes[0], inet_addr("8.8.8.8"));
        r.main_gw_default = def ? def->gw : 0;

        // The table number is a global read by the loader, so it is set before the load and put
        // back to 254 before the next checks.
        voip_route_table = 20;
        init_new_route_static(routes, ROUTE_LIST_SIZE, &r.table20_count);
        r.table20_dst = routes[0].dst;
        voip_route_table = 254;

        route_watch_reset();
        init_new_route_static(routes, ROUTE_LIST_SIZE, nullptr);
        r.compare_first = compare_routes_sip(&routes[0], "8.8.8.8", "172.16.1.1");
        run("ip route replace default via 10.9.0.254");
        init_new_route_static(routes, ROUTE_LIST_SIZE, nullptr);
        r.compare_changed = compare_routes_sip(&routes[0], "8.8.8.8", "172.16.1.1");
        r.compare_again = compare_routes_sip(&routes[0], "8.8.8.8", "172.16.1.1");

        std::string many = "for i in $(seq 1 150); do echo \"route add 10.100.$i.0/24 via 10.9.0.1\"; done > ";
        // mkstemp supplies only a unique name; the shell fills the file through its redirection.
        // The 150 extra routes are meant to overflow the list, which must stop at ROUTE_LIST_SIZE
        // and still return 0.
        char batch[] = "/tmp/voip-links-routes-XXXXXX";
        int bfd = mkstemp(batch);
        if (bfd >= 0) {
            close(bfd);
            run((many + batch + " && ip -batch " + batch).c_str());
            unlink(batch);
        }
        r.many_rc = init_new_route_static(routes, ROUTE_LIST_SIZE, &r.many_count);

        r.getip_rc = pbx_net_getip("d0");
        snprintf(r.getip_text, sizeof r.getip_text, "%s", net_get_ip_text());
        r.getip_down_rc = pbx_net_getip("d1");
        sockaddr_in sin;
        r.local_rc = net_init_local_ip("d0", 1);
        snprintf(r.slot_text, sizeof r.slot_text, "%s", net_local_ip[1].text);
        r.missing_rc = get_local_ip("nosuch0", &sin);
    }
    if (write(fd, &r, sizeof r) != (ssize_t)sizeof r)
        _exit(2);
    _exit(0);
}

TEST(NetNamespace, RoutesAndAddressesFromTheKernel)
{
    // unshare(0) changes nothing and only shows whether the call is permitted, so the test can be
    // skipped before a child is started.
    if (unshare(0) != 0 || geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root here";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        netns_child(fds[1]);
    }
    // The parent must drop its own write end, or the read below would block for good if the child
    // died without writing.
    close(fds[1]);
    netns_result r;
    memset(&r, 0, sizeof r);
    // One read is enough: the struct is far smaller than a pipe's atomic write size, so it arrives
    // whole or not at all.
    ssize_t n = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(n, (ssize_t)sizeof r);
    if (!r.setup_ok)
        GTEST_SKIP() << "cannot create a network namespace with veth interfaces here";

    EXPECT_EQ(r.main_rc, 0);
    EXPECT_EQ(r.main_count, 3); // default, 10.9.0.0/24, 172.16.0.0/16; not the table-20 route
    EXPECT_EQ(r.main_gw_default, inet_addr("10.9.0.1"));
    EXPECT_EQ(r.table20_count, 1);
    EXPECT_EQ(r.table20_dst, inet_addr("192.168.50.0"));
    EXPECT_EQ(r.compare_first, 0);
    EXPECT_EQ(r.compare_changed, 1);
    EXPECT_EQ(r.compare_again, 0);
    EXPECT_EQ(r.many_rc, 0);
    EXPECT_EQ(r.many_count, ROUTE_LIST_SIZE);
    EXPECT_EQ(r.getip_rc, 0);
    EXPECT_STREQ(r.getip_text, "10.9.0.2");
    EXPECT_EQ(r.getip_down_rc, -1);
    EXPECT_EQ(r.local_rc, 0);
    EXPECT_STREQ(r.slot_text, "10.9.0.2");
    EXPECT_EQ(r.missing_rc, -1);
}

} // namespace
