// Preloaded into the SIP program under test (LD_PRELOAD): binds an inter-task name that the
// program leaves unbound and relays records between it and the test. The program reads only
// records sent by its own pid, so the test's records must leave from inside it.
//
// The test sends datagrams to <root>/tmp/itc-relay-<task>.sock: 16 bytes of destination task
// name, then the record. Records that reach <task> go to <root>/tmp/itc-test-<task>.sock.
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

char g_root[80];
char g_task[16];

bool abstract_addr(sockaddr_un *a, const char *task)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    int n = snprintf(a->sun_path + 1, sizeof a->sun_path - 1, "%s/itc/%s", g_root, task);
    return n > 0 && (size_t)n < sizeof a->sun_path - 1;
}

bool path_addr(sockaddr_un *a, const char *kind)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    int n = snprintf(a->sun_path, sizeof a->sun_path, "%s/tmp/itc-%s-%s.sock", g_root, kind, g_task);
    return n > 0 && (size_t)n < sizeof a->sun_path;
}

void *relay(void *)
{
    sockaddr_un task_addr, in_addr, test_addr;
    if (!abstract_addr(&task_addr, g_task) || !path_addr(&in_addr, "relay") || !path_addr(&test_addr, "test"))
        return nullptr;
    int task = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int in = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(in_addr.sun_path);
    if (task < 0 || in < 0 || bind(task, (sockaddr *)&task_addr, sizeof task_addr) != 0 ||
        bind(in, (sockaddr *)&in_addr, sizeof in_addr) != 0) {
        fprintf(stderr, "itc relay: cannot bind task %s\n", g_task);
        return nullptr;
    }
    uint8_t buf[2048];
    for (;;) {
        pollfd p[2] = {{task, POLLIN, 0}, {in, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0)
            continue;
        if (p[0].revents & POLLIN) {
            ssize_t n = recv(task, buf, sizeof buf, 0);
            if (n > 0)
                sendto(in, buf, (size_t)n, MSG_DONTWAIT, (sockaddr *)&test_addr, sizeof test_addr);
        }
        if (p[1].revents & POLLIN) {
            ssize_t n = recv(in, buf, sizeof buf, 0);
            if (n <= 16)
                continue;
            char dst[17];
            memcpy(dst, buf, 16);
            dst[16] = '\0';
            sockaddr_un to;
            // Sent from the task's own socket, as the program's tasks send.
            if (abstract_addr(&to, dst))
                sendto(task, buf + 16, (size_t)n - 16, 0, (sockaddr *)&to, sizeof to);
        }
    }
    return nullptr;
}

__attribute__((constructor)) void start_relay()
{
    const char *task = getenv("PHONE_ITC_RELAY_TASK");
    const char *root = getenv("PHONE_ROOT");
    if (!task || !root)
        return;
    snprintf(g_task, sizeof g_task, "%s", task);
    snprintf(g_root, sizeof g_root, "%s", root);
    size_t len = strlen(g_root);
    while (len > 0 && g_root[len - 1] == '/')
        g_root[--len] = '\0';
    // Programs the process runs must not try to take the name too.
    unsetenv("PHONE_ITC_RELAY_TASK");
    unsetenv("LD_PRELOAD");
    pthread_t t;
    if (pthread_create(&t, nullptr, relay, nullptr) == 0)
        pthread_detach(t);
}

}  // namespace
