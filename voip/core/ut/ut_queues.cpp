/* The internal System V message queue. */
#include "core/ut/ut.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#define LOG_SRC "ut/ut_queues"
#include "core/voip_log.h"

static const int UT_QUEUE_MODE = 0600;
static const unsigned UT_QUEUE_BYTES = 65530;

/* An existing queue is only taken over when it is ours and private; one of ours with other
 * rights is removed so that it can be made again with the right ones. */
static int ut_queue_take_existing(key_t key)
{
    int q = msgget(key, 0);
    if (q < 0)
        return -1;
    struct msqid_ds ds;
    if (msgctl(q, IPC_STAT, &ds) < 0)
        return -1;
    if (ds.msg_perm.uid != geteuid()) {
        LOG_E("UT_QUEUE: queue for key 0x%x belongs to uid %u, not used\n", (unsigned)key,
              (unsigned)ds.msg_perm.uid);
        return -1;
    }
    if ((ds.msg_perm.mode & 0777) == UT_QUEUE_MODE)
        return q;
    if (msgctl(q, IPC_RMID, NULL) < 0)
        return -1;
    return -2;
}

int ut_queue_create(key_t key)
{
    int q = msgget(key, IPC_CREAT | IPC_EXCL | UT_QUEUE_MODE);
    if (q < 0 && errno == EEXIST) {
        printf("UT_UQUE: QUEUE With this Key already exists., so deleting ...and again creating....\n");
        fflush(stdout);
        int r = ut_queue_take_existing(key);
        if (r >= 0)
            return r;
        if (r == -1) {
            LOG_E("UT_QUEUE: Error in creating queue, errno %s", strerror(EEXIST));
            return -1;
        }
        q = msgget(key, IPC_CREAT | IPC_EXCL | UT_QUEUE_MODE);
    }
    if (q < 0) {
        LOG_E("UT_QUEUE: Error in creating queue, errno %s", strerror(errno));
        return -1;
    }
    struct msqid_ds ds;
    if (msgctl(q, IPC_STAT, &ds) < 0) {
        LOG_E("UT_QUEUE: Unable to get info for queue, errno %s", strerror(errno));
        return -1;
    }
    ds.msg_qbytes = UT_QUEUE_BYTES;
    if (msgctl(q, IPC_SET, &ds) < 0) {
        // Without the right to raise the limit the queue still works with the system's one.
        if (errno != EPERM) {
            LOG_E("UT_QUEUE: Unable to set info to queue, errno %s", strerror(errno));
            return -1;
        }
        LOG_W("UT_QUEUE: Unable to set info to queue, errno %s", strerror(errno));
    }
    LOG_D("UT_QUEUE: Initialised queue successfully");
    return q;
}

int ut_queue_send(int queue, const struct ut_queue_msg *msg, size_t msg_size)
{
    if (msgsnd(queue, msg, msg_size, IPC_NOWAIT) < 0) {
        LOG_E("UT_QUEUE: Unable to enqueue data, errno %s", strerror(errno));
        return -1;
    }
    return 0;
}

int ut_queue_remove(int queue)
{
    if (msgctl(queue, IPC_RMID, NULL) < 0) {
        LOG_E("UT_QUEUE: Unable to remove queue, errno %s", strerror(errno));
        return 255;
    }
    LOG_D("UT_QUEUE: Queue removed successfully");
    return 0;
}
