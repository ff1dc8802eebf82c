// Block pool size classes and exhaustion; ring queue order and overflow.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "block_pool.h"
#include "mqueue.h"
#include "testing/Deadline.h"

namespace {

alignas(16) uint8_t arena[1048576];

struct pool_guard {
    explicit pool_guard(size_t size, int flags = 0) { EXPECT_EQ(0, bopen(arena, size, flags)); }
    ~pool_guard() { block_close(); }
};

TEST(BlockPool, SizeClasses)
{
    struct row {
        long request;
        long capacity;
        size_t block; /* capacity + header, as cut from the arena */
    } rows[] = {
        {0, 16, 32}, {1, 16, 32}, {16, 16, 32}, {17, 32, 48}, {100, 128, 144},
        {4096, 4096, 4112}, {4097, 8192, 8208}, {131072, 131072, 131088},
    };
    for (const row &r : rows) {
        pool_guard pool(sizeof arena);
        uint8_t *a = static_cast<uint8_t *>(block_alloc(r.request));
        uint8_t *b = static_cast<uint8_t *>(block_alloc(r.request));
        ASSERT_TRUE(a && b) << r.request;
        EXPECT_EQ(r.capacity, block_capacity(a)) << r.request;
        EXPECT_EQ(r.block, static_cast<size_t>(b - a)) << r.request;
        EXPECT_EQ(arena + 16, a) << "first block starts after its header";
    }
}

TEST(BlockPool, BeyondLargestClass)
{
    {
        pool_guard pool(sizeof arena);
        testing::internal::CaptureStdout();
        EXPECT_EQ(nullptr, block_alloc(131073));
        EXPECT_EQ(nullptr, block_alloc(-1));
        EXPECT_EQ("2B: malloc failed\n", testing::internal::GetCapturedStdout());
    }
    {
        pool_guard pool(sizeof arena, BPOOL_HEAP_FALLBACK);
        void *p = block_alloc(131073);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(262144, block_capacity(p));
        memset(p, 0xAB, 131073);
        block_free(p);
    }
}

TEST(BlockPool, ArenaExhaustionAndReuse)
{
    pool_guard pool(sizeof arena);
    std::vector<void *> got;
    testing::internal::CaptureStdout();
    for (void *p; (p = block_alloc(131072)) != nullptr;)
        got.push_back(p);
    EXPECT_EQ("4B: malloc failed\n", testing::internal::GetCapturedStdout());
    ASSERT_EQ(7u, got.size()); /* 8 blocks of 131088 do not fit in 1 MiB */

    // Smaller classes still fit in what is left of the arena.
    EXPECT_NE(nullptr, block_alloc(64));

    block_free(got[3]);
    EXPECT_EQ(got[3], block_alloc(100000)) << "a released block serves its class again";
}

TEST(BlockPool, RemainderEqualToBlockIsNotCut)
{
    pool_guard pool(64);
    EXPECT_NE(nullptr, block_alloc(16)); /* 64 > 32 */
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, block_alloc(16)); /* 32 is not more than 32 */
    EXPECT_EQ("4B: malloc failed\n", testing::internal::GetCapturedStdout());
}

TEST(BlockPool, DoubleAndForeignReleaseAreIgnored)
{
    pool_guard pool(sizeof arena);
    void *p = block_alloc(40);
    block_free(p);
    block_free(p);
    EXPECT_EQ(p, block_alloc(40));
    EXPECT_NE(p, block_alloc(40)) << "a second release must not put the block on the list twice";

    alignas(16) uint8_t foreign[64] = {};
    block_free(foreign + 16);
    block_free(nullptr);
    EXPECT_EQ(-1, block_capacity(foreign + 16));
    void *q = block_alloc(16);
    EXPECT_TRUE(q < static_cast<void *>(foreign) || q >= static_cast<void *>(foreign + 64));
}

TEST(BlockPool, DuplicatesAndRealloc)
{
    pool_guard pool(sizeof arena);
    char *s = block_strdup("larkspur");
    EXPECT_STREQ("larkspur", s);
    EXPECT_STREQ("", block_strdup(nullptr));
    uint8_t *z = static_cast<uint8_t *>(block_memdup(nullptr, 8));
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(z, z + 8));

    EXPECT_EQ(s, block_realloc(s, 16)) << "fits its capacity";
    char *t = static_cast<char *>(block_realloc(s, 100));
    EXPECT_STREQ("larkspur", t);
    EXPECT_EQ(128, block_capacity(t));
    EXPECT_EQ(-1, block_capacity(s)) << "the old block was released";
}

/* Blocks tagged with their push number. */
void *tagged(int n)
{
    int *p = static_cast<int *>(block_alloc(sizeof(int)));
    *p = n;
    return p;
}

int tag_of(void *p)
{
    int n = *static_cast<int *>(p);
    block_free(p);
    return n;
}

/* Takes what the queue holds, each through a pop that must find an entry. */
std::vector<int> drain(mqueue *q, size_t n)
{
    std::vector<int> got;
    for (size_t i = 0; i < n; i++) {
        void *p = mqueue_trypop(q);
        if (!p)
            break;
        got.push_back(tag_of(p));
    }
    return got;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int n = first; n <= last; n++)
        v.push_back(n);
    return v;
}

TEST(MQueue, OverflowDropsOnlyTheOldestAndLaterRequestsAreServedInOrder)
{
    pool_guard pool(sizeof arena);
    mqueue q;
    ASSERT_EQ(0, mqueue_init(&q, 32));
    // A few entries come and go first, so the overflow happens away from the array's start.
    for (int n = 1; n <= 5; n++)
        mqueue_push(&q, tagged(n));
    EXPECT_EQ(range(1, 5), drain(&q, 5));

    void *oldest = tagged(6);
    EXPECT_EQ(0, mqueue_push(&q, oldest));
    for (int n = 7; n <= 37; n++)
        EXPECT_EQ(0, mqueue_push(&q, tagged(n)));
    EXPECT_EQ(1, mqueue_push(&q, tagged(38)));
    EXPECT_EQ(-1, block_capacity(oldest)) << "the dropped entry went back to the pool";
    EXPECT_EQ(1, mqueue_push(&q, tagged(39)));

    EXPECT_EQ(range(8, 39), drain(&q, 32)) << "the rest in the order they came";
    EXPECT_EQ(nullptr, mqueue_trypop(&q));
    int count = -1;
    sem_getvalue(&q.sem, &count);
    EXPECT_EQ(0, count) << "the semaphore counts the entries";

    // Whatever comes later is served at once, in order, across the wrap of the array.
    for (int round = 0; round < 3; round++) {
        int base = 100 + round * 20;
        for (int n = base; n < base + 20; n++)
            EXPECT_EQ(0, mqueue_push(&q, tagged(n)));
        EXPECT_EQ(range(base, base + 19), drain(&q, 20)) << "round " << round;
    }
    mqueue_destroy(&q, false);
}

/* True when the thread sleeps in a blocking call (its state in /proc is S). */
bool thread_sleeps(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE *f = fopen(path, "r");
    if (!f)
        return false;
    char line[512];
    bool sleeping = false;
    if (fgets(line, sizeof line, f)) {
        const char *end = strrchr(line, ')'); /* the name may hold blanks */
        sleeping = end && end[1] == ' ' && end[2] == 'S';
    }
    fclose(f);
    return sleeping;
}

TEST(MQueue, PopOnEmptyWaitsForAnEntryAndEndsEmptyWhenItsWaitRunsOut)
{
    pool_guard pool(sizeof arena);
    mqueue q;
    ASSERT_EQ(0, mqueue_init(&q, 4));
    // A wait that runs out returns none, the inbox's one-second pop too.
    EXPECT_EQ(nullptr, mqueue_pop_wait(&q, 0));
    EXPECT_EQ(nullptr, mqueue_pop(&q));

    // A pop waiting on the empty queue takes what is pushed meanwhile.
    std::atomic<pid_t> tid{0};
    void *got = nullptr;
    std::thread popper([&] {
        tid = gettid();
        got = mqueue_pop_wait(&q, 3600);
    });
    bool waiting = phone_test::waitFor([&] { return tid != 0 && thread_sleeps(tid); }, 10000);
    void *p = tagged(7);
    mqueue_push(&q, p);
    popper.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(p, got);
    block_free(p);
    mqueue_destroy(&q, false);
}

}  // namespace
