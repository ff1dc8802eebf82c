// System V queue wrapper: opening with the ownership checks, send, receive and drain.
#include "ipcmessagequeue/MessageQueue.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {

const char kLogSource[] = "ipcmessagequeue/MessageQueue";
const char kKeyPath[] = "/etc/quillon/menu-config.yaml";
// The byte limit asked for: many full packages may wait for a slow reader.
const unsigned long kWantedQueueBytes = 4ul * 1024 * 1024;

std::once_flag g_openOnce;
int g_key = -1;
int g_firstId = -1;

long readProcLimit(const char *name)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/sys/kernel/%s", name);
    FILE *f = fopen(path, "r");
    long value = -1;
    if (f) {
        if (fscanf(f, "%ld", &value) != 1)
            value = -1;
        fclose(f);
    }
    return value;
}

// A blocking send to a full small queue would stall every thread: ask for more room.
void raiseByteLimit(int id)
{
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) != 0)
        return;
    if (ds.msg_qbytes >= kWantedQueueBytes)
        return;
    ds.msg_qbytes = kWantedQueueBytes;
    if (msgctl(id, IPC_SET, &ds) == 0)
        return;
    int err = errno;
    msgctl(id, IPC_STAT, &ds);
    ULOG_WARNING("msgctl: cannot raise the queue's byte limit (%s): %lu bytes per queue, %ld bytes per message; "
                 "larger packages are refused",
                 strerror(err), static_cast<unsigned long>(ds.msg_qbytes), readProcLimit("msgmax"));
}

int createQueue(int key)
{
    int id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0)
        raiseByteLimit(id);
    return id;
}

// A process other than this one that still runs and last sent to or read from the queue.
pid_t liveUser(const struct msqid_ds &ds)
{
    for (pid_t pid : {ds.msg_lspid, ds.msg_lrpid}) {
        if (pid > 0 && pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM))
            return pid;
    }
    return 0;
}

// Names this process as the queue's last sender and reader at once, so that a program opening
// the key next sees it in use before its first real message.
void claim(int id)
{
    const long kClaimType = 0x7fffffff;
    struct {
        long type;
    } mark = {kClaimType};
    if (msgsnd(id, &mark, 0, IPC_NOWAIT) == 0)
        msgrcv(id, &mark, 0, kClaimType, IPC_NOWAIT);
}

// The first opening of the process: a queue of the key is used only when this user owns it
// with mode 0600 and no other running program uses it (ftok keeps only part of the file's
// identity, so two run roots can meet on one key); an own queue with other rights is made
// anew, a foreign one refused.
int openFirst(int key)
{
    int id = createQueue(key);
    if (id >= 0)
        return id;
    if (errno != EEXIST) {
        ULOG_ERROR("msgget: %s", strerror(errno));
        return -1;
    }
    ULOG_WARNING("msgget: %s", strerror(EEXIST));
    id = msgget(key, 0);
    struct msqid_ds ds;
    if (id < 0 || msgctl(id, IPC_STAT, &ds) != 0) {
        ULOG_ERROR("msgget: %s", strerror(errno));
        return -1;
    }
    if (ds.msg_perm.uid != geteuid()) {
        ULOG_ERROR("msgget: the queue of key 0x%x belongs to uid %u, refused", static_cast<unsigned>(key),
                   static_cast<unsigned>(ds.msg_perm.uid));
        return -1;
    }
    if ((ds.msg_perm.mode & 0777) == 0600) {
        if (pid_t user = liveUser(ds)) {
            ULOG_WARNING("msgget: the queue of key 0x%x is in use by process %d, a private one is made",
                         static_cast<unsigned>(key), static_cast<int>(user));
            id = createQueue(IPC_PRIVATE);
            if (id < 0)
                ULOG_ERROR("msgget: %s", strerror(errno));
            return id;
        }
        raiseByteLimit(id);
        return id;
    }
    ULOG_WARNING("msgget: the queue of key 0x%x has mode %03o, made anew", static_cast<unsigned>(key),
                 ds.msg_perm.mode & 0777);
    if (msgctl(id, IPC_RMID, nullptr) != 0) {
        ULOG_ERROR("msgctl: %s", strerror(errno));
        return -1;
    }
    id = createQueue(key);
    if (id < 0)
        ULOG_ERROR("msgget: %s", strerror(errno));
    return id;
}

}  // namespace

int MessageQueue::key()
{
    return g_key;
}

MessageQueue::MessageQueue(int projectId) : m_projectId(projectId), m_buffer(new uint8_t[kMQMaxPackageSize])
{
    bool first = false;
    std::call_once(g_openOnce, [&] {
        first = true;
        std::string path = phone_path(kKeyPath);
        g_key = ftok(path.c_str(), projectId);
        if (g_key == -1)
            ULOG_ERROR("ftok: %s", strerror(errno));
        g_firstId = openFirst(g_key);
        if (g_firstId >= 0)
            claim(g_firstId);
    });
    // Every later opening takes the process's queue, which need not be the key's.
    m_id = g_firstId;
    if (!first && m_id < 0)
        ULOG_ERROR("msgget: %s", "the process has no queue");
}

MessageQueue::MessageQueue(const MessageQueue &other)
    : m_id(other.m_id), m_projectId(other.m_projectId), m_buffer(new uint8_t[kMQMaxPackageSize])
{
}

bool MessageQueue::send(const MQPackage *package, size_t size)
{
    if (size > kMQMaxPackageSize) {
        ULOG_ERROR("Size Message: %d; Max Size Message: %d", static_cast<int>(size), static_cast<int>(kMQMaxPackageSize));
        return false;
    }
    if (size < sizeof(long))
        return false;
    while (msgsnd(m_id, package, size - sizeof(long), 0) != 0) {
        if (errno == EINTR)
            continue;
        ULOG_ERROR("msgsnd: %s", strerror(errno));
        return false;
    }
    return true;
}

size_t MessageQueue::receiveWith(uint64_t queueType, int flags)
{
    m_size = 0;
    ssize_t n;
    do {
        n = msgrcv(m_id, m_buffer.get(), kMQMaxPackageSize - sizeof(long), static_cast<long>(queueType), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != ENOMSG)
            ULOG_ERROR("msgrcv: %s", strerror(errno));
        return 0;
    }
    m_size = static_cast<size_t>(n) + sizeof(long);
    return m_size;
}

size_t MessageQueue::receive(uint64_t queueType)
{
    return receiveWith(queueType, 0);
}

size_t MessageQueue::tryReceive(uint64_t queueType)
{
    return receiveWith(queueType, IPC_NOWAIT);
}

void MessageQueue::clear()
{
    printf("Begin clearing message queue\n");
    int count = 0;
    for (;;) {
        ssize_t n = msgrcv(m_id, m_buffer.get(), kMQMaxPackageSize - sizeof(long), 0, IPC_NOWAIT);
        if (n >= 0) {
            count++;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != ENOMSG)
            printf("msgrcv: %s\n", strerror(errno));
        break;
    }
    printf("Message queue is empty\n");
    printf("End clearing message queue(count: %d)\n", count);
    fflush(stdout);
    m_size = 0;
}
