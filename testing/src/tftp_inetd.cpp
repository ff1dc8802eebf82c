// The inetd of the tests' TFTP server: owns the server's UDP port and starts one in.tftpd per
// transfer, each on a socket of its own. A client repeats its request when the answer is slow
// (busybox after 100 ms); in.tftpd's own listener forks a second transfer for the repeat, and
// a second write transfer truncates the file the first one wrote. Here a request from a client
// address and port whose transfer still runs, or ran when the request arrived, is dropped.
//
// Usage: phone_testing_tftp_inetd ADDRESS PORT in.tftpd [options...]  (IPv4; the server is run
// in inetd mode, so its options take no listen address). Runs until SIGTERM, which ends the
// transfers too.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void onStop(int)
{
    g_stop = 1;
}

struct Transfer {
    pid_t group = -1;
    // Realtime clock, as the datagrams' arrival stamps: 0 while the transfer runs.
    long long endedUs = 0;
};

using Client = std::pair<uint32_t, uint16_t>;

long long realtimeUs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

std::string name(const Client &client)
{
    in_addr address{client.first};
    return std::string(inet_ntoa(address)) + ":" + std::to_string(ntohs(client.second));
}

// Reaps what ended (the servers and, as subreaper, the transfers they forked) and marks
// transfers whose process group is empty as ended. An ended transfer is kept a while: a repeat
// that waited in the queue while it ran must still be known as one.
void update(std::map<Client, Transfer> &transfers)
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const long long now = realtimeUs();
    for (auto it = transfers.begin(); it != transfers.end();) {
        Transfer &t = it->second;
        if (t.endedUs == 0 && kill(-t.group, 0) != 0 && errno == ESRCH)
            t.endedUs = now;
        if (t.endedUs != 0 && now - t.endedUs > 60 * 1000000LL)
            it = transfers.erase(it);
        else
            ++it;
    }
}

// Puts the request into socket `to` as the client sent it: the server answers the datagram's
// source. A raw socket can name the client's address and port as the source.
bool deliver(const sockaddr_in &client, const sockaddr_in &to, const char *data, size_t size)
{
    int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (raw < 0)
        return false;
    std::vector<char> packet(sizeof(iphdr) + sizeof(udphdr) + size);
    auto *ip = reinterpret_cast<iphdr *>(packet.data());
    ip->version = 4;
    ip->ihl = sizeof(iphdr) / 4;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
    ip->saddr = client.sin_addr.s_addr;
    ip->daddr = to.sin_addr.s_addr;
    auto *udp = reinterpret_cast<udphdr *>(packet.data() + sizeof(iphdr));
    udp->source = client.sin_port;
    udp->dest = to.sin_port;
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + size));
    udp->check = 0;  // none, which IPv4 allows
    memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), data, size);
    bool sent = sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) ==
                static_cast<ssize_t>(packet.size());
    close(raw);
    return sent;
}

// Starts the server on a socket of its own holding only this request; its process group is
// the transfer's.
pid_t serve(const sockaddr_in &server, const sockaddr_in &client, const char *data, size_t size, char **argv)
{
    int own = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = server;
    at.sin_port = 0;
    socklen_t length = sizeof(at);
    pid_t pid = -1;
    pollfd ready{own, POLLIN, 0};
    if (own >= 0 && bind(own, reinterpret_cast<sockaddr *>(&at), sizeof(at)) == 0 &&
        getsockname(own, reinterpret_cast<sockaddr *>(&at), &length) == 0 && deliver(client, at, data, size) &&
        poll(&ready, 1, 5000) == 1) {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            signal(SIGTERM, SIG_DFL);
            dup2(own, 0);
            execvp(argv[0], argv);
            _exit(127);
        }
        if (pid > 0)
            setpgid(pid, pid);
    }
    if (own >= 0)
        close(own);
    return pid;
}

// A transfer cut off here is the test's end: nothing waits for it.
void endAll(const std::map<Client, Transfer> &transfers)
{
    for (const auto &entry : transfers)
        if (entry.second.endedUs == 0)
            kill(-entry.second.group, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s ADDRESS PORT SERVER [OPTIONS...]\n", argv[0]);
        return 2;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        fprintf(stderr, "tftp-inetd: not an IPv4 address: %s\n", argv[1]);
        return 2;
    }
    // The transfers the servers fork become ours when their server ends: reaped, and known
    // ended only when gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction stop{};
    stop.sa_handler = onStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on));
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&server), sizeof(server)) != 0) {
        fprintf(stderr, "tftp-inetd: cannot bind %s:%s: %s\n", argv[1], argv[2], strerror(errno));
        return 1;
    }

    std::map<Client, Transfer> transfers;
    char data[65536];
    while (!g_stop) {
        pollfd in{listener, POLLIN, 0};
        if (poll(&in, 1, 1000) <= 0) {
            update(transfers);
            continue;
        }
        sockaddr_in from{};
        iovec part{data, sizeof(data)};
        char control[CMSG_SPACE(sizeof(timeval))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t size = recvmsg(listener, &message, 0);
        if (size <= 0 || from.sin_family != AF_INET)
            continue;
        long long arrivedUs = realtimeUs();
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval stamp;
                memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                arrivedUs = stamp.tv_sec * 1000000LL + stamp.tv_usec;
            }
        }
        update(transfers);
        const Client client{from.sin_addr.s_addr, from.sin_port};
        auto known = transfers.find(client);
        if (known != transfers.end() && (known->second.endedUs == 0 || arrivedUs < known->second.endedUs)) {
            fprintf(stderr, "tftp-inetd: repeated request from %s dropped\n", name(client).c_str());
            continue;
        }
        pid_t group = serve(server, from, data, static_cast<size_t>(size), argv + 3);
        if (group < 0) {
            fprintf(stderr, "tftp-inetd: cannot serve %s: %s\n", name(client).c_str(), strerror(errno));
            continue;
        }
        transfers[client] = Transfer{group, 0};
    }
    endAll(transfers);
    return 0;
}
