// The volume command: saves through backup and work, restores, encryption and locks.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kestle_fixture.h"
#include "testing/Deadline.h"

namespace kestle_test {
namespace {

// Runs the volume command as a separate process and checks the directory trees it leaves. The
// config volumes are saved in two phases: data is gathered in backup, cfg.json is encrypted to
// .cfg, a marker declares the backup complete, and the data ends in work, from which a restore
// normally reads. The images volume has neither directory and is replaced directly. Many tests
// plant an old file first, so that the listing shows whether a tree was replaced, kept or merged.
const char volume_dir[] = "/mnt/nand/config/user_config";

class KestleVolumeTest : public KestleTest {
protected:
    // Each test starts with a source configuration and an empty user_config volume; work and
    // backup do not exist until a test or the program creates them.
    KestleVolumeTest()
    {
        put("/etc/config/cfg.json", "{\"Trace\": 1}");
        put("/etc/config/pbx/codecs.conf", "pcmu");
        makeDirs(volume_dir);
    }
    std::string listing(const std::string &devicePath)
    {
        // The path goes in as $1, so the shell never parses it, and the C locale fixes the sort
        // order. An existing empty directory gives ".\n", while a missing one gives an empty text
        // because cd fails.
        return runArgv({"sh", "-c", "cd \"$1\" && find . | LC_ALL=C sort", "sh", path(devicePath)}).out;
    }
};

TEST_F(KestleVolumeTest, TwoPhaseSaveEndsWithTheDataInWorkAndTheConfigurationEncrypted)
{
    // This file must be gone after the save: work is replaced, not added to.
    put(std::string(volume_dir) + "/work/stale", "old");
    Result r = run("kestle", {"user_config", "save", "/etc/config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[kestle] Saving to '/etc/config' has been successfully done\n");
    EXPECT_EQ(listing(std::string(volume_dir) + "/work"), ".\n./.cfg\n./pbx\n./pbx/codecs.conf\n");
    // An emptied backup also means no marker, so the next restore reads work.
    EXPECT_EQ(listing(std::string(volume_dir) + "/backup"), ".\n");
    // Position 0 would mean the file still begins with the plain JSON text.
    EXPECT_NE(get(std::string(volume_dir) + "/work/.cfg").find("{\"Trace\""), 0u);
    EXPECT_EQ(get("/etc/config/cfg.json"), "{\"Trace\": 1}") << "the source is left alone";

    // Restored into a fresh directory, the configuration is decrypted and the sealed copy removed.
    r = run("kestle", {"user_config", "restore", "/restored"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[kestle] Restoration /mnt/nand/config/user_config/work --> /restored is started\n"
                     "[kestle] Restoration '/restored' has been successfully done\n");
    EXPECT_EQ(get("/restored/cfg.json"), "{\"Trace\": 1}");
    EXPECT_FALSE(has("/restored/.cfg"));
    EXPECT_EQ(get("/restored/pbx/codecs.conf"), "pcmu");
}

TEST_F(KestleVolumeTest, UserConfigSaveNeedsTheConfigurationFile)
{
    put(std::string(volume_dir) + "/work/kept", "old");
    // The rest of the source stays, so the copy into backup can succeed and the failure comes at
    // the encryption step.
    unlink(path("/etc/config/cfg.json").c_str());
    Result r = run("kestle", {"user_config", "save", "/etc/config"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "[kestle] Error: file /mnt/nand/config/user_config/backup/cfg.json isn't found!\n"
                     "[kestle] Error: _do_save_backup (encrypt)\n"
                     "[kestle] Error: saving to '/etc/config' has been FAILED!\n");
    // The failure comes before work is replaced, so the previous save survives. Without a marker
    // the incomplete backup is not taken by a later restore.
    EXPECT_EQ(get(std::string(volume_dir) + "/work/kept"), "old");
    EXPECT_FALSE(has(std::string(volume_dir) + "/backup/backup_is_saved"));
}

TEST_F(KestleVolumeTest, RestoreTakesACommittedBackupFirst)
{
    // A save stopped after the marker: the backup is complete, work is not.
    put(std::string(volume_dir) + "/work/half", "half");
    put(std::string(volume_dir) + "/backup/settings", "complete");
    // The marker's content is the digit and a NUL, two bytes.
    put(std::string(volume_dir) + "/backup/backup_is_saved", std::string("1", 2));
    put("/dest/old", "old");
    Result r = run("kestle", {"user_config", "restore", "/dest"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 tests only how the output begins; the lines after it are left open.
    EXPECT_EQ(r.out.rfind("[kestle] We've detected backup! So we need to restore from "
                          "/mnt/nand/config/user_config/backup\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(get("/dest/settings"), "complete");
    // Neither the half-written work nor the old destination content may mix with the restored
    // backup.
    EXPECT_FALSE(has("/dest/half"));
    EXPECT_FALSE(has("/dest/old"));
}

TEST_F(KestleVolumeTest, FailedRestoreLeavesTheDestinationAsItWas)
{
    put(std::string(volume_dir) + "/work/settings", "new");
    // A socket cannot be copied: the copy fails part-way.
    std::string sock = path(std::string(volume_dir) + "/work/zz.sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // A socket address holds only a short path. The strict comparison leaves room for the
    // terminating zero, and a run root with too long a path fails here instead of binding a
    // shortened name.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the socket's file, which is what the copy has to
    // meet.
    close(fd);
    put("/dest/cfg.json", "current");
    std::string before = listing("/dest");

    Result r = run("kestle", {"user_config", "restore", "/dest"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "[kestle] Error: _do_restore:537 (copy)\n"
                     "[kestle] Error: restoration '/dest' has been FAILED!\n");
    // The listing would also show files copied before the failure, or temporary ones left in the
    // destination.
    EXPECT_EQ(listing("/dest"), before);
    EXPECT_EQ(get("/dest/cfg.json"), "current");
}

TEST_F(KestleVolumeTest, PlainSaveReplacesTheVolume)
{
    put("/mnt/nand/images/old.png", "old");
    put("/src/new.png", "new");
    put("/src/sub/a.png", "a");
    Result r = run("kestle", {"images", "save", "/src"});
    EXPECT_EQ(r.status, 0) << r.err;
    // old.png is gone and there is no work or backup level: the source's content lies directly in
    // the volume.
    EXPECT_EQ(listing("/mnt/nand/images"), ".\n./new.png\n./sub\n./sub/a.png\n");

    // A destination inside the volume is refused rather than copied into itself.
    r = run("kestle", {"images", "restore", "/mnt/nand/images/sub"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(listing("/mnt/nand/images"), ".\n./new.png\n./sub\n./sub/a.png\n");

    // A missing source must be noticed before the old content is removed, so the listing stays as
    // it was.
    r = run("kestle", {"images", "save", "/nowhere"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "[kestle] Error: _do_save_without_backup\n"
                     "[kestle] Error: saving to '/nowhere' has been FAILED!\n");
    EXPECT_EQ(listing("/mnt/nand/images"), ".\n./new.png\n./sub\n./sub/a.png\n");
}

TEST_F(KestleVolumeTest, CustomConfigEncryptsItsOwnConfigurationWhenItHasOne)
{
    // Without cfg.json this save succeeds, whereas user_config refuses it.
    put("/custom/profile.xml", "p");
    EXPECT_EQ(run("kestle", {"custom_config", "save", "/custom"}).status, 0);
    EXPECT_EQ(listing("/mnt/nand/config/custom_config/work"), ".\n./profile.xml\n");

    put("/custom/cfg.json", "{}");
    EXPECT_EQ(run("kestle", {"custom_config", "save", "/custom"}).status, 0);
    // Once the source has a cfg.json, the volume holds only its encrypted form, .cfg; the restore
    // below brings back the plain file.
    EXPECT_EQ(listing("/mnt/nand/config/custom_config/work"), ".\n./.cfg\n./profile.xml\n");
    EXPECT_EQ(run("kestle", {"custom_config", "restore", "/etc/custom"}).status, 0);
    EXPECT_EQ(get("/etc/custom/cfg.json"), "{}");
}

TEST_F(KestleVolumeTest, ASecondSaveWaitsForTheLock)
{
    put("/mnt/nand/images/old.png", "old");
    put("/src/new.png", "new");
    makeDirs("/var/lock/kestle");
    std::string lockPath = path("/var/lock/kestle/images");
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // These locks belong to a process, so the one taken here blocks the child but would not block
    // a second request from the test itself.
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lk), 0);

    phone_test::ChildProcess child;
    start(child, "kestle", {"images", "save", "/src"}, "locked");
    // Once the child has the lock file open, it can only be waiting for the lock.
    auto holdsLockFile = [&] {
        char link[4096];
        for (int i = 0; i < 16; i++) {
            std::string fdPath = "/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(i);
            ssize_t n = readlink(fdPath.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<size_t>(n)) == lockPath)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(phone_test::waitFor(holdsLockFile, 10000));
    EXPECT_TRUE(child.running());
    // The old picture is still there, so the save changes nothing before it has the lock.
    EXPECT_EQ(get("/mnt/nand/images/old.png"), "old");

    // The lock has to be released before the exit is awaited, because the child cannot finish
    // until then.
    lk.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lk);
    close(fd);
    EXPECT_EQ(child.exitCode(10000), 0);
    EXPECT_EQ(listing("/mnt/nand/images"), ".\n./new.png\n");
}

TEST_F(KestleVolumeTest, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> argv;
        std::string err;
    };
    // The last case relies on the constructor creating the volume directory without work, so there
    // is nothing to restore.
    const Case cases[] = {
        {{"foo", "save", "/etc/config"}, "[kestle] Error: reference to volume for foo is not set\n"},
        {{"foo", "restore", "/etc/config"}, "[kestle] Error: reference to volume for foo isn't set\n"},
        {{"images", "frob", "/etc/config"}, "[kestle] Error: unknown command frob\n"},
        {{"user_config", "restore", "/etc/config"},
         "[kestle] Error: /mnt/nand/config/user_config/work doesn't exist!\n"
         "[kestle] Error: restoration '/etc/config' has been FAILED!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        Result r = run("kestle", c.argv);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace kestle_test
