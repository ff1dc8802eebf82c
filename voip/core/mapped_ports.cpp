/* Local SIP ports and the mapped-port list, kept across restarts in /tmp/mapped_ports. */
#include "core/mapped_ports.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "init_config/init_config.h"
#include "phone/run_root.h"
#include "core/ut/ut.h"

// Keeps a linked list that pairs local SIP ports with second ports, the latter drawn from a
// counter that starts at 8000. register_sip_port stores an account's port and, when the list is
// empty, tries the saved file before starting a new list. config_mutex guards the list:
// register_sip_port and mapped_ports_save take it themselves, while the add, load and reset
// functions take no lock and leave that to their caller.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

struct mapped_port *mapped_ports_head;
static int next_mapped_port = 8000; /* 16-bit counter */

static struct mapped_port *mapped_port_new(int port, int mapped)
{
    struct mapped_port *n = (struct mapped_port *)ut_calloc(sizeof *n);
    n->port = port;
    n->mapped = mapped;
    return n;
}

// Hands out the current value, then steps on: 8000, 8001 and so forth; after 65535 the mask gives
// 0.
static int take_counter(void)
{
    int v = next_mapped_port;
    next_mapped_port = (next_mapped_port + 1) & 0xFFFF;
    return v;
}

// A port already listed keeps its old mapping and uses up no counter value.
void mapped_port_add(int port, int mapped, int use_counter)
{
    for (struct mapped_port *n = mapped_ports_head; n; n = n->next)
        if (n->port == port)
            return;
    struct mapped_port *n = mapped_port_new(port, use_counter ? take_counter() : mapped);
    if (!mapped_ports_head) {
        mapped_ports_head = n;
        return;
    }
    // The head node stays in place. Adding 5060, 5062, 5064 in turn gives the order 5060, 5064,
    // 5062.
    n->next = mapped_ports_head->next;
    mapped_ports_head->next = n;
}

int mapped_ports_next(void)
{
    return next_mapped_port;
}

void mapped_ports_reset(void)
{
    while (mapped_ports_head) {
        struct mapped_port *n = mapped_ports_head;
        mapped_ports_head = n->next;
        free(n);
    }
    next_mapped_port = 8000;
}

/* The file lives in a shared directory: never follow a link planted there. */
static FILE *open_nofollow(const char *device_path, int flags, const char *mode)
{
    char path[PATH_MAX];
    if (run_root_path(path, sizeof path, device_path) < 0)
        return NULL;
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(fd, mode);
    // When fdopen fails the descriptor still belongs to this function; on success fclose by the
    // caller closes it too.
    if (!f)
        close(fd);
    return f;
}

int mapped_ports_save(const char *device_path)
{
    FILE *f = open_nofollow(device_path, O_WRONLY | O_CREAT | O_TRUNC, "w");
    if (!f) {
        LOG_E("%s(): cannot write %s: %s\n", "mapped_ports_save", device_path, strerror(errno));
        return -1;
    }
    pthread_mutex_lock(&config_mutex);
    for (struct mapped_port *n = mapped_ports_head; n; n = n->next)
        fprintf(f, "%d %d\n", n->port, n->mapped);
    pthread_mutex_unlock(&config_mutex);
    // Buffered output may fail as late as fclose, so its result decides.
    return fclose(f) == 0 ? 0 : -1;
}

/* Reads a decimal number at *p, skipping blanks; 0 when there is none. */
static int next_number(const char **p, long *out)
{
    // *p moves on success alone. A sign is not accepted, and an overlong number becomes LONG_MAX,
    // which the range check in mapped_ports_load rejects.
    const char *s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s < '0' || *s > '9')
        return 0;
    char *end;
    *out = strtol(s, &end, 10);
    *p = end;
    return 1;
}

int mapped_ports_load(const char *device_path)
{
    FILE *f = open_nofollow(device_path, O_RDONLY, "r");
    if (!f)
        return -1;
    char line[64];
    int largest = 0;
    while (fgets(line, sizeof line, f)) {
        const char *p = line;
        long port, mapped;
        // A line may hold several pairs. A value out of range ends that line, and reading goes on
        // with the next.
        while (next_number(&p, &port) && next_number(&p, &mapped)) {
            if (port <= 0 || port > 65535 || mapped < 0 || mapped > 65535)
                break;
            if (!mapped_ports_head)
                mapped_ports_head = mapped_port_new((int)port, (int)mapped);
            else
                mapped_port_add((int)port, (int)mapped, 0);
            if (mapped > largest)
                largest = (int)mapped;
        }
    }
    fclose(f);
    char path[PATH_MAX];
    // The file is used up by one load; another load fails until mapped_ports_save writes it again.
    if (run_root_path(path, sizeof path, device_path) == 0)
        unlink(path);
    // Continues after the highest value read, so new ports do not repeat loaded ones: 8000 and
    // 8003 give 8004.
    if (largest != 0)
        next_mapped_port = (largest + 1) & 0xFFFF;
    return 0;
}

void register_sip_port(int account, int port)
{
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return;
    if (port == 0)
        port = 5060;
    pthread_mutex_lock(&config_mutex);
    struct sip_profile *prof = &profiles[account];
    // An existing record is reused, with its shutdown marks cleared so that the port counts as
    // live again.
    if (!prof->iport) {
        prof->iport = (struct sip_iport *)ut_calloc(sizeof *prof->iport);
    } else {
        prof->iport->shutdown_requested = 0;
        prof->iport->shutdown_done = 0;
    }
    prof->iport->port = port;
    // With use_counter 1 the second argument is ignored; the value comes from take_counter.
    if (mapped_ports_head) {
        mapped_port_add(port, next_mapped_port, 1);
    } else if (mapped_ports_load(MAPPED_PORTS_FILE) < 0 || !mapped_ports_head) {
        // An empty or unreadable file starts the list afresh.
        mapped_ports_head = mapped_port_new(port, take_counter());
    }
    pthread_mutex_unlock(&config_mutex);
}
