/* UDP sockets for STUN and the RFC 3489 tests that find the mapped address (see stun.h). */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/client.h"
#include "stun/stun.h"
#include "client/trace.h"

// Opens UDP sockets, sends and receives datagrams on them, and runs rounds of STUN Binding
// Requests that show how this host looks from outside. stunNatType works on the caller's open
// socket and a second one it opens on the next port. A round sends the tests still unanswered, and
// take_answer records the replies in one NatTests. Test 1 must be answered before tests 10 and 11
// can go out, because its answer carries the addresses they are sent to. Addresses and ports stay
// in host byte order and are converted only next to the socket calls.
int stun_open_port(int port, uint32_t local, bool verbose, const char *iface)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        ERROR("Could not create a UDP socket: %d\n", errno);
        return -1;
    }
    // Without a given address the socket takes the interface's own. If the lookup fails, local
    // stays 0 and the wildcard address is bound.
    if (iface && *iface && local == 0) {
        char ip[64];
        struct in_addr a;
        if (get_ip_by_interface(iface, ip, sizeof ip, 0) == 0 && inet_pton(AF_INET, ip, &a) == 1)
            local = ntohl(a.s_addr);
    }
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (local != 0 && local != INADDR_LOOPBACK) {
        sa.sin_addr.s_addr = htonl(local);
        if (verbose)
            DEBUG("Binding to address 0x%x\n", local);
    }
    if (iface && *iface) {
        if (verbose)
            DEBUG("Binding to interface %s\n", iface);
        if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface, (socklen_t)strlen(iface)) != 0) {
            ERROR("Could not bind socket to %s\n", iface);
            close(fd);
            return -1;
        }
    }
    if (bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        // The logging and close() below may change errno, so it is kept first.
        int e = errno;
        if (e == EADDRINUSE) {
            ERROR("Port %d for receiving UDP is in use\n", port);
        } else if (e == EADDRNOTAVAIL) {
            // Quiet unless verbose, because this is the ordinary result of the probe in
            // stunNatType when the mapped address belongs to a NAT device.
            if (verbose)
                INFO("Cannot assign requested address\n");
        } else {
            ERROR("Could not bind UDP receive port, Error = %s [%d]\n", strerror(e), e);
            ERROR("Could not bind socket\n");
        }
        close(fd);
        return -1;
    }
    if (verbose)
        DEBUG("Opened port %d with fd %d\n", port, fd);
    return fd;
}

/* other: the line for an error without a text of its own (given the number). */
static void log_socket_error(int e, const char *other)
{
    if (e == ENOTSOCK)
        ERROR("Error fd not a socket\n");
    else if (e == ECONNRESET || e == ECONNREFUSED)
        ERROR("Error connection reset - host not reachable\n");
    else if (e == EAFNOSUPPORT)
        ERROR("err EAFNOSUPPORT in send\n");
    else
        ERROR(other, e);
}

bool stun_send(int fd, const uint8_t *buf, size_t len, const StunAddress *to)
{
    if (fd < 0)
        return false;
    DEBUG("About to send msg of len %d to \n", (int)len);
    // The shifts print a host-order address as octets: 0xC0A80102 gives 192.168.1.2.
    DEBUG("Addr = [%d.%d.%d.%d:%d]\n", (int)(to->addr >> 24), (int)(to->addr >> 16 & 255), (int)(to->addr >> 8 & 255),
          (int)(to->addr & 255), (int)to->port);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to->port);
    sa.sin_addr.s_addr = htonl(to->addr);
    ssize_t n = sendto(fd, buf, len, 0, (struct sockaddr *)&sa, sizeof sa);
    if (n < 0) {
        log_socket_error(errno, "Socket Error = %d\n");
        return false;
    }
    if (n == 0) {
        ERROR("no data sent in send\n");
        return false;
    }
    if ((size_t)n != len) {
        ERROR("only %d out of bytes %d sent", (int)n, (int)len);
        return false;
    }
    return true;
}

int stun_receive(int fd, uint8_t *buf, size_t cap)
{
    // Does not block. An empty queue, a socket error and an empty datagram all give -1, but the
    // empty queue (EAGAIN) is not logged.
    ssize_t n = recv(fd, buf, cap, MSG_DONTWAIT);
    if (n < 0) {
        if (errno != EAGAIN)
            log_socket_error(errno, "socket closed? negative len\n");
        return -1;
    }
    if (n == 0) {
        ERROR("socket closed? zero len\n");
        return -1;
    }
    return (int)n;
}

namespace {

/* What the tests of one run learnt. */
struct NatTests {
    bool test1, test2, test3, test10, hairpin;
    bool mapped_same, has_changed;
    StunAddress mapped, changed;
};

/* One Binding Request of a test, its id remembered; the pause after it spaces the sends. */
void send_test(int fd, const StunAddress *to, uint8_t test, int change, StunSentIds *sent)
{
    uint8_t id[16], buf[64];
    stun_new_id(id, test);
    size_t len = stun_build_request(buf, sizeof buf, id, change, nullptr);
    // Remembered before the send, so that even an immediate answer is found by take_answer.
    sent->add(id);
    // The result is not needed: a test that stays unanswered is sent again in the next round.
    stun_send(fd, buf, len, to);
    client_sleep(0, 10);
}

/* Reads one datagram and notes what it answers. Returns true when it was test I's first answer. */
bool take_answer(int fd, int local_port, const StunSentIds &sent, NatTests *t, bool *preserve_port)
{
    uint8_t buf[STUN_MAX_MESSAGE];
    int n = stun_receive(fd, buf, sizeof buf);
    StunMessage m;
    if (n <= 0 || !stun_parse(buf, (size_t)n, &m))
        return false;
    // The caller's socket outlives a run, so a late answer to an earlier run can still arrive
    // here. It must not count for this one.
    if (!sent.contains(m.id)) {
        DEBUG("STUN answer to no request of this run dropped\n");
        return false;
    }
    DEBUG("Received message of type %d id = %d \n", (int)m.type, (int)m.id[0]);
    // The first id byte is read as the test number that send_test gave to stun_new_id.
    switch (m.id[0]) {
    case 1:
        // Only the first usable answer counts. A repeated one must not replace the mapped address,
        // which test 10 compares with, nor restart the rounds in stunNatType.
        if (t->test1 || !m.has_mapped)
            return false;
        t->test1 = true;
        t->mapped = m.mapped;
        t->has_changed = m.has_changed;
        t->changed = m.changed;
        *preserve_port = m.mapped.port == local_port;
        return true;
    case 2:
        t->test2 = true;
        break;
    case 3:
        t->test3 = true;
        break;
    case 10:
        if (!t->test10 && m.has_mapped) {
            t->test10 = true;
            // Test 10 goes from the same socket to the server's other address. An equal address
            // and port mean the NAT kept one mapping for both destinations.
            t->mapped_same = m.mapped.addr == t->mapped.addr && m.mapped.port == t->mapped.port;
        }
        break;
    case 11:
        // Test 11 is sent to our own mapped address, so its arrival here is the proof and its
        // content does not matter.
        t->hairpin = true;
        break;
    }
    return false;
}

}  // namespace

int stunNatType(const StunAddress *server, bool verbose, bool *preserve_port, bool *hairpin, int fd, int port,
                StunAddress *mapped, bool *is_nat, const char *iface)
{
    NatTests t = {};
    *preserve_port = false;
    *hairpin = false;
    *is_nat = false;
    // Cleared before anything can fail. run_stun ignores the return value and reads these results
    // after an error too.
    mapped->addr = 0;
    mapped->port = 0;
    // Tests 2 and 3 use this socket, so what test 10 sends from fd to the changed address does not
    // open the way for their answers.
    int fd2 = stun_open_port(port + 1, 0, verbose, iface);
    if (fd < 0 || fd2 < 0) {
        ERROR("Some problem opening port/interface to send on\n");
        if (fd2 >= 0)
            close(fd2);
        return -1;
    }
    StunSentIds sent;
    int arrivals = 0;
    // pass counts the rounds of sending. It moves only when select times out, not for a datagram
    // or an interrupted call.
    for (int pass = 0; pass < 10 && !client_stopping;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        FD_SET(fd2, &set);
        // The first round sends at once, later ones after half a second of silence. Ten rounds
        // without an answer thus take nine waits, about 4.5 seconds. The set and the time-out are
        // rebuilt each turn because select changes them.
        struct timeval tv = {0, pass == 0 ? 0 : 500000};
        int r = select((fd > fd2 ? fd : fd2) + 1, &set, nullptr, nullptr, &tv);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ERROR("Socket Error = %d\n", errno);
            break;
        }
        if (r > 0) {
            /* A flood of datagrams must not hold the run open. */
            if (++arrivals > 200)
                break;
            // The first answer to test 1 starts the count again, so the tests that depend on it go
            // out without delay and get their full number of rounds.
            if (FD_ISSET(fd, &set) && take_answer(fd, port, sent, &t, preserve_port))
                pass = 0;
            if (FD_ISSET(fd2, &set))
                take_answer(fd2, port + 1, sent, &t, preserve_port);
            continue;
        }
        // Test 10 needs the changed address from test 1's answer. A server that sends none leaves
        // test10 false.
        if (!t.test1)
            send_test(fd, server, 1, 0, &sent);
        else if (!t.test10 && t.has_changed)
            send_test(fd, &t.changed, 10, 0, &sent);
        if (!t.test2)
            send_test(fd2, server, 2, STUN_CHANGE_IP | STUN_CHANGE_PORT, &sent);
        if (!t.test3)
            send_test(fd2, server, 3, STUN_CHANGE_PORT, &sent);
        if (t.test1 && !t.hairpin)
            send_test(fd, &t.mapped, 11, 0, &sent);
        pass++;
    }
    close(fd2);

    /* Behind NAT exactly when the mapped address is none of this host's. */
    int probe = stun_open_port(0, t.mapped.addr, false, iface);
    *is_nat = probe < 0;
    if (probe >= 0)
        close(probe);
    if (t.test1)
        *mapped = t.mapped;
    *hairpin = t.hairpin;
    if (verbose) {
        DEBUG("test I = %d\n", (int)t.test1);
        DEBUG("test II = %d\n", (int)t.test2);
        DEBUG("test III = %d\n", (int)t.test3);
        DEBUG("test I(2) = %d\n", (int)t.test10);
        DEBUG("is nat  = %d\n", (int)*is_nat);
        DEBUG("mapped IP same = %d\n", (int)t.mapped_same);
        DEBUG("hairpin = %d\n", (int)t.hairpin);
        DEBUG("preserver port = %d\n", (int)*preserve_port);
    }
    return 0;
}
