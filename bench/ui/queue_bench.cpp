// Ping-pong of packages between two threads: type 12 out, type 11 back, through the UI's
// MessageQueue, through raw msgsnd/msgrcv on a queue of its own and through a Unix
// socketpair; 64 B, 4 KiB and 64 KiB packages. Prints the round-trip times, the ratios and
// the allocations made per round trip by the wrapper.
// Usage: quillon_queue_bench [round-trips]. It enters an IPC namespace of its own to allow
// 64 KiB messages when it may; otherwise that size is skipped.
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ipcmessagequeue/MessageQueue.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

// Raised by the replaced operator new below in whichever thread allocates, hence atomic. Memory
// taken by calling malloc directly is not counted.
std::atomic<unsigned long> g_allocations{0};

double nowUs()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool enterIpcNamespace()
{
    // A new IPC namespace has message limits of its own, so the writes below leave the host's
    // limits alone; returning early on failure matters for the same reason.
    if (unshare(CLONE_NEWIPC) != 0)
        return false;
    phone_test::writeFile("/proc/sys/kernel/msgmax", "65536\n");
    phone_test::writeFile("/proc/sys/kernel/msgmnb", "4194304\n");
    // The kernel ends the value with a newline, so the comparison includes one. Reading it back
    // shows whether the new limit took effect.
    return phone_test::readFile("/proc/sys/kernel/msgmax") == "65536\n";
}

// Builds a package of size bytes in total, header included, so length is what remains after
// kMQHeaderSize. A size below the header's would make that subtraction wrap.
std::vector<uint8_t> package(uint64_t queueType, size_t size)
{
    std::vector<uint8_t> p(size, 0x5A);
    MQPackage *h = reinterpret_cast<MQPackage *>(p.data());
    h->queueType = queueType;
    h->length = static_cast<uint32_t>(size - kMQHeaderSize);
    return p;
}

// Microseconds per round trip through the wrapper; allocations per round trip out.
double wrapper(size_t size, int rounds, double *allocations)
{
    // One object per thread. The two package types keep the directions apart, so neither side
    // takes back what it has just sent.
    MessageQueue a, b;
    std::vector<uint8_t> out = package(mqSocketHandler, size), back = package(mqMenuManager, size);
    std::thread echo([&] {
        for (int i = 0; i < rounds; i++) {
            b.receive(mqSocketHandler);
            b.send(reinterpret_cast<MQPackage *>(back.data()), back.size());
        }
    });
    // Read after the thread object is built, so what its constructor allocates stays out of the
    // count. The difference taken later covers both threads, the echo side included.
    unsigned long before = g_allocations;
    double start = nowUs();
    for (int i = 0; i < rounds; i++) {
        a.send(reinterpret_cast<MQPackage *>(out.data()), out.size());
        a.receive(mqMenuManager);
    }
    // Taken before the join, so the wait for the echo thread to end is not timed.
    double us = (nowUs() - start) / rounds;
    *allocations = double(g_allocations - before) / rounds;
    echo.join();
    return us;
}

double rawSysV(size_t size, int rounds)
{
    // IPC_PRIVATE makes a fresh queue on each call; both threads reach it through id.
    int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    std::vector<uint8_t> out = package(mqSocketHandler, size), back = package(mqMenuManager, size);
    std::vector<uint8_t> bufA(size), bufB(size);
    std::thread echo([&] {
        for (int i = 0; i < rounds; i++) {
            // The size given to msgrcv and msgsnd leaves out the leading long that holds the type:
            // with an 8-byte long, a 64-byte package passes 56. Asking for one type lets both
            // directions share the queue.
            msgrcv(id, bufB.data(), size - sizeof(long), mqSocketHandler, 0);
            msgsnd(id, back.data(), size - sizeof(long), 0);
        }
    });
    double start = nowUs();
    for (int i = 0; i < rounds; i++) {
        msgsnd(id, out.data(), size - sizeof(long), 0);
        msgrcv(id, bufA.data(), size - sizeof(long), mqMenuManager, 0);
    }
    double us = (nowUs() - start) / rounds;
    echo.join();
    // A System V queue outlives its process unless removed. The join comes first because the echo
    // thread still uses id until then.
    msgctl(id, IPC_RMID, nullptr);
    return us;
}

// A stream socket may hand over a package in pieces, so this reads on until n bytes are in. False
// means end of stream or an error.
bool readAll(int fd, uint8_t *p, size_t n)
{
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The counterpart of readAll: a write may accept fewer bytes than asked, so the rest is sent from
// where it stopped.
bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

double socketPair(size_t size, int rounds)
{
    int fds[2];
    // A failure shows in the table as a time of -1.00 and a negative ratio.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return -1;
    std::vector<uint8_t> out(size, 1), back(size, 2), bufA(size), bufB(size);
    std::thread echo([&] {
        for (int i = 0; i < rounds; i++) {
            readAll(fds[1], bufB.data(), size);
            writeAll(fds[1], back.data(), size);
        }
    });
    double start = nowUs();
    for (int i = 0; i < rounds; i++) {
        writeAll(fds[0], out.data(), size);
        readAll(fds[0], bufA.data(), size);
    }
    double us = (nowUs() - start) / rounds;
    echo.join();
    close(fds[0]);
    close(fds[1]);
    return us;
}

}  // namespace

// Replaces the global operator for the whole program, library code included, which is how the
// wrapper's allocations get counted. malloc(0) may return null, which would look like exhausted
// memory, so one byte is requested instead.
void *operator new(size_t n)
{
    g_allocations++;
    if (void *p = malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Memory comes from malloc above, so both forms of delete must hand it to free.
void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, which the next check raises to 1; the divisions
    // by rounds need at least that.
    int rounds = argc > 1 ? atoi(argv[1]) : 20000;
    if (rounds < 1)
        rounds = 1;
    // Must come before the first queue is made, since a queue belongs to the namespace it was
    // created in.
    bool large = enterIpcNamespace();
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    root.make("/etc/quillon");
    phone_test::writeFile(root.path("/etc/quillon/menu-config.yaml"), "# queue key\n");

    printf("round trip of one package each way between two threads, %d round trips\n", rounds);
    printf("%8s %14s %14s %14s %10s %12s %14s\n", "size", "MessageQueue", "raw SysV", "socketpair", "vs SysV",
           "vs socket", "allocs/trip");
    for (size_t size : {size_t(64), size_t(4096), size_t(65536)}) {
        // Linux's default message limit is 8192 bytes, so the 64 and 4096 byte rows run without
        // the private namespace.
        if (size > 8192 && !large) {
            printf("%8zu skipped: no IPC namespace with 64 KiB messages\n", size);
            continue;
        }
        // The large size takes a quarter of the rounds: 20000 becomes 5001. The added 1 keeps the
        // count above zero when rounds is under 4.
        int n = size > 8192 ? rounds / 4 + 1 : rounds;
        double allocations = 0;
        double ours = wrapper(size, n, &allocations);
        double sysv = rawSysV(size, n);
        double sock = socketPair(size, n);
        // A ratio above 1 means the wrapper is slower than the transport it is compared with.
        printf("%8zu %11.2f us %11.2f us %11.2f us %9.2fx %11.2fx %14.2f\n", size, ours, sysv, sock, ours / sysv,
               ours / sock, allocations);
    }
    return 0;
}
