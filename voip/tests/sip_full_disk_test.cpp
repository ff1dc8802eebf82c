// The run root on a small disk that fills during a call: the program runs on, the ended call's
// history row waits and is written once space is back, no database is damaged, and the next
// call works.
#include "call_fixture.h"

#include <ftw.h>
#include <sys/wait.h>

#include "links/send_message_to_modules.h"
#include "testing/SmallDisk.h"

using namespace call;

namespace {

std::vector<std::string> g_databases;

int collectDatabase(const char *path, const struct stat *, int type, struct FTW *)
{
    const std::string p = path;
    if (type == FTW_F && p.size() > 3 && p.compare(p.size() - 3, 3, ".db") == 0)
        g_databases.push_back(p);
    return 0;
}

bool runs(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

TEST(SipFullDisk, HistoryRowOfACallEndedOnAFullDiskIsWrittenOnceSpaceIsBack)
{
    phone_test::SmallDisk disk(core_test::root(), 16u << 20);
    ASSERT_EQ("", disk.error());
    phone p;
    p.start();

    // One answered call, ended by the phone's BYE.
    auto call = [&](const std::string &name, const std::function<void()> &whileTalking) {
        phone_test::SippRun run = p.sipp("call_held_open.xml", name);
        std::future<int> sipp = phone::start_sipp(run);
        const size_t from = p.ui.count();
        std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
        EXPECT_GE(invite.size(), 5u) << p.log();
        const uint32_t id = invite.size() >= 5 ? u32_at(invite, 1) : 0;
        EXPECT_TRUE(p.key(KEY_ANSWER, (int32_t)id));
        EXPECT_FALSE(p.ui_wait(eCallTalking, 10000, from).empty()) << name;
        whileTalking();
        EXPECT_TRUE(p.key(KEY_END_CALL, (int32_t)id));
        EXPECT_EQ(0, sipp.get()) << name;
        std::vector<uint8_t> end = p.ui_wait(eCallEnd, 10000, from);
        EXPECT_GE(end.size(), 9u) << name << p.log();
        return end.size() >= 9 ? i32_at(end, 5) : 0;
    };

    const int32_t lost = call("on-full-disk", [&] { ASSERT_TRUE(disk.fill()); });
    EXPECT_EQ(-1, lost) << "no history row could be written";
    EXPECT_TRUE(runs(p.voip.pid));

    disk.release();
    const int32_t next = call("space-back", [] {});
    // The waiting row went first, in the order the calls ended.
    EXPECT_EQ(2, next) << p.log();
    EXPECT_EQ("1|2002|incoming\n2|2002|incoming",
              p.query("history.db", "SELECT id, number, direction FROM HistoryCalls ORDER BY id;"));
    EXPECT_EQ(0, p.calls_count()) << p.query("monitoring.db", "SELECT * FROM Calls;");
    EXPECT_TRUE(runs(p.voip.pid));
    EXPECT_NE(std::string::npos, p.log().find("1 history rows that waited are written")) << p.log();

    g_databases.clear();
    nftw(core_test::root().c_str(), collectDatabase, 16, FTW_PHYS);
    EXPECT_GE(g_databases.size(), 5u);
    for (const std::string &db : g_databases) {
        phone_test::ChildProcess check;
        const std::string out = core_test::root() + "/var/log/integrity.out";
        unlink(out.c_str());
        ASSERT_TRUE(check.start({"sqlite3", "-cmd", ".timeout 2000", db, "PRAGMA integrity_check;"}, out));
        EXPECT_EQ(0, check.exitCode(kCommandLimitMs));
        EXPECT_EQ("ok\n", phone_test::readFile(out)) << db;
    }
    p.stop();
}

}  // namespace
