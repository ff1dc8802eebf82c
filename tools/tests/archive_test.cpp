// The sound and image applets: files and archives in the storage directories of a run root.
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kestle_fixture.h"
#include "testing/Emulator.h"

namespace kestle_test {
namespace {

// Runs the sound and image applets against a run root and checks exit status, printed text and the
// files left behind. Each test lays out files with put or putArchive, starts an applet through
// run, and reads the result back with get, has or a listing. Stored files lie under /mnt/nand and
// unpacked ones mostly under /usr, so a test may have to look in both trees. A status of 255 is -1
// cut to eight bits.
class KestleArchiveTest : public KestleTest {
protected:
    KestleArchiveTest()
    {
        makeDirs("/mnt/nand/sounds/ringtones");
        makeDirs("/mnt/nand/images");
        makeDirs("/usr/sound/ringtones");
        makeDirs("/usr/images/custom");
    }
    // A gzip tar archive at devicePath made by the real tar from the files given
    // (name, content), written under a scratch directory.
    void putArchive(const std::string &devicePath, const std::vector<std::pair<std::string, std::string>> &files,
                    const std::vector<std::string> &extraTarArgs = {})
    {
        std::string scratch = "/scratch/" + std::to_string(++m_archives);
        for (const auto &f : files)
            put(scratch + "/" + f.first, f.second);
        std::vector<std::string> argv{"tar", "-czf", path(devicePath), "-C", path(scratch)};
        argv.insert(argv.end(), extraTarArgs.begin(), extraTarArgs.end());
        for (const auto &f : files)
            argv.push_back(f.first);
        // A fatal assertion returns from this helper alone, so the calling test carries on after a
        // failed tar.
        ASSERT_EQ(runArgv(argv).status, 0);
    }
    int m_archives = 0;
};

TEST_F(KestleArchiveTest, SaveStoresAFileUnderItsOwnNameOnce)
{
    put("/tmp/a/b/ring.wav", "RIFF-one");
    Result r = run("sound", {"save", "/tmp/a/b/ring.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[kestle] Copy files /tmp/a/b/ring.wav -> /mnt/nand/sounds/ringtones/ring.wav\n");
    EXPECT_EQ(get("/mnt/nand/sounds/ringtones/ring.wav"), "RIFF-one");

    // The same base name from another directory collides with the stored file. The save has to
    // fail and leave the first content.
    put("/tmp/c/ring.wav", "RIFF-two");
    r = run("sound", {"save", "/tmp/c/ring.wav"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("[kestle] Error: Unable to open files: ", 0), 0u) << r.err;
    EXPECT_EQ(get("/mnt/nand/sounds/ringtones/ring.wav"), "RIFF-one");

    put("/tmp/pic.png", "PNG");
    EXPECT_EQ(run("image", {"save", "/tmp/pic.png"}).status, 0);
    EXPECT_EQ(get("/mnt/nand/images/pic.png"), "PNG");
}

TEST_F(KestleArchiveTest, SaveRefusals)
{
    put("/tmp/empty.wav", "");
    put("/tmp/.hidden.wav", "x");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A missing file gives two messages, an empty one just the second. The path ending in a slash
    // has an empty last component and is refused with no open error. The hidden file exists and
    // has content, so its leading dot alone is the reason.
    const Case cases[] = {
        {{"save"}, "[kestle] Error: Not enough params!\n"},
        {{"save", "/tmp/none.wav"}, "[kestle] Error: Unable to open /tmp/none.wav\n[kestle] Error: Filesize < 0\n"},
        {{"save", "/tmp/empty.wav"}, "[kestle] Error: Filesize < 0\n"},
        {{"save", "/tmp/dir/"}, "[kestle] Error: filename == \n"},
        {{"save", "/tmp/.hidden.wav"}, "[kestle] Error: Unsafe name '.hidden.wav' refused\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Result r = run("sound", c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
    }

    // A path climbing above the run root names no file, even when one lies there.
    const std::string name = "kestle-outside-" + std::to_string(getpid()) + ".wav";
    // Both spellings lead to the same host file. The first steps out of the run root once; the
    // second climbs five levels and then repeats the whole host path, which works for a root at
    // most five directories deep. The process id keeps parallel runs from sharing the file.
    const std::string outside = path("/../" + name), device = "/../../../../.." + path("/../" + name);
    {
        std::ofstream(outside) << "not ours";
        for (const std::string &arg : {"/../" + name, device}) {
            SCOPED_TRACE(arg);
            Result r = run("sound", {"save", arg});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "Path " + arg + " climbs above the run root " + m_root.path() + ": refused\n" +
                                 "[kestle] Error: Unable to open " + arg + "\n[kestle] Error: Filesize < 0\n");
        }
        // The loop uses EXPECT checks, which do not return, so this removal outside the run root
        // is reached after a failure too.
        unlink(outside.c_str());
    }
    // -A lists dot files as well, so a stored .hidden.wav would show up here.
    EXPECT_EQ(runArgv({"ls", "-A", path("/mnt/nand/sounds/ringtones")}).out, "");
}

TEST_F(KestleArchiveTest, SaveOfAFileLargerThanTheFreeSpaceIsRefused)
{
    // 256 * 1024 is 262144 bytes, four times the 64 KiB volume, and the number the message must
    // end with.
    put("/tmp/big.wav", std::string(256 * 1024, 'b'));
    // A 64 KiB volume, mounted in a mount namespace of its own (the system's mount: sim/bin,
    // on PATH, has a USB drive's stand-in under that name). The shell starts the applet, so it
    // is handed the emulator's command line in a cross build's run.
    std::string script = "/bin/mount -t tmpfs -o size=64k tmpfs \"$1\" && mkdir \"$1/ringtones\" && shift && exec \"$@\"";
    // In the script $1 is the volume directory and, after the shift, $@ is the applet's command.
    // The mount hides the ringtones directory made by the constructor, hence the mkdir inside it.
    std::vector<std::string> argv{"unshare", "-m", "sh", "-c", script, "sh", path("/mnt/nand/sounds")};
    for (const std::string &word : phone_test::emulatedCommand({m_applets + "/sound", "save", "/tmp/big.wav"}))
        argv.push_back(word);
    Result r = runArgv(argv);
    // Only a failure without the expected message counts as a missing namespace or tmpfs. A save
    // that succeeds has status 0, is not skipped and fails below.
    if (r.status != 0 && r.err.find("Not enough free space") == std::string::npos)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << r.err;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("[kestle] Error: Not enough free space! (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" < 262144)\n"), std::string::npos) << r.err;
}

TEST_F(KestleArchiveTest, DeleteRemovesTheArchiveAndItsUnpackedCopy)
{
    put("/mnt/nand/sounds/ringtones/melody.tar.gz", "gz");
    put("/usr/sound/ringtones/melody/a.wav", "a");
    // The bare name finds melody.tar.gz and also names the unpacked directory.
    Result r = run("sound", {"delete", "melody"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[kestle] Remove ringtone at /mnt/nand/sounds/ringtones/melody.tar.gz\n"
                     "[kestle] remove archive at /mnt/nand/sounds/ringtones/melody.tar.gz\n"
                     "[kestle] remove unpacked at /usr/sound/ringtones/melody\n");
    EXPECT_FALSE(has("/mnt/nand/sounds/ringtones/melody.tar.gz"));
    EXPECT_FALSE(has("/usr/sound/ringtones/melody"));

    // No unpacked copy is no failure.
    put("/mnt/nand/sounds/ringtones/melody.tgz", "gz");
    r = run("sound", {"delete", "melody.tgz"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has("/mnt/nand/sounds/ringtones/melody.tgz"));

    // For images the unpacked path lies beside the archive, and a plain file there is removed as
    // well.
    put("/mnt/nand/images/logo.tar.gz", "gz");
    put("/mnt/nand/images/logo", "plain");
    r = run("image", {"delete", "logo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[kestle] Remove image at /mnt/nand/images/logo.tar.gz\n"
                     "[kestle] remove archive at /mnt/nand/images/logo.tar.gz\n"
                     "[kestle] remove unpacked at /mnt/nand/images/logo\n");
    EXPECT_FALSE(has("/mnt/nand/images/logo"));

    r = run("sound", {"delete", "missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "[kestle] Error: No such file or directory\n");

    put("/mnt/nand/sounds/ringtones/x.wav", "x");
    put("/mnt/nand/sounds/ringtones/sub/y", "y");
    EXPECT_EQ(run("sound", {"delete", "all"}).status, 0);
    EXPECT_EQ(runArgv({"ls", "-A", path("/mnt/nand/sounds/ringtones")}).out, "");
}

TEST_F(KestleArchiveTest, UnsafeNamesAreRefused)
{
    put("/x.tar.gz", "outside");
    for (const std::string command : {"delete", "unpack"}) {
        // The names cover a climb, a separator, a leading dash that a tool could take for an
        // option, leading dots and a control character.
        for (const std::string name : {"../x", "a/b", "-x", ".x", "..", "a\tb"}) {
            SCOPED_TRACE(command + " " + name);
            Result r = run("sound", {command, name});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "[kestle] Error: Unsafe name '" + name + "' refused\n");
        }
    }
    EXPECT_TRUE(has("/x.tar.gz"));
    EXPECT_EQ(run("sound", {"delete"}).status, 255);
    EXPECT_EQ(run("sound", {"unpack"}).status, 255);
}

TEST_F(KestleArchiveTest, UnpackExtractsWithTar)
{
    putArchive("/mnt/nand/images/pack.tar.gz", {{"pic.png", "PNG"}, {"icons/i.png", "I"}});
    // The extra /unused argument does not change the destination, which stays /usr/images/custom.
    Result r = run("image", {"unpack", "pack.tar.gz", "/unused"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("[kestle] Unpack image from /mnt/nand/images/pack.tar.gz to /usr/images/custom\n", 0), 0u)
        << r.out;
    EXPECT_EQ(get("/usr/images/custom/pic.png"), "PNG");
    EXPECT_EQ(get("/usr/images/custom/icons/i.png"), "I");

    put("/mnt/nand/sounds/ringtones/broken.tar.gz", "not a gzip stream");
    r = run("sound", {"unpack", "broken"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("[kestle] Error: tar ended with status "), std::string::npos) << r.err;

    // A member that climbs out of the unpack directory is refused by tar.
    put("/usr/sound/escape.txt", "kept");
    putArchive("/mnt/nand/sounds/ringtones/evil.tgz", {{"x/../../escape.txt", "evil"}}, {"-P"});
    r = run("sound", {"unpack", "evil.tgz"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(get("/usr/sound/escape.txt"), "kept");
}

TEST_F(KestleArchiveTest, StorageFiguresGoToTheSizeFiles)
{
    ASSERT_EQ(run("sound", {"total_storage_size"}).status, 0);
    ASSERT_EQ(run("image", {"used_storage_size"}).status, 0);
    struct statvfs st;
    // The applet's figure must match the host file system behind the run root: blocks times
    // fragment size, widened first so the product does not overflow a 32-bit type.
    ASSERT_EQ(statvfs(path("/mnt/nand/sounds").c_str(), &st), 0);
    std::string total = get("/tmp/.total_storage_size");
    EXPECT_EQ(total, std::to_string(static_cast<unsigned long long>(st.f_blocks) * st.f_frsize) + '\0');
    std::string used = get("/tmp/.used_storage_size");
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(used.back(), '\0');
    EXPECT_LE(std::stoull(used), std::stoull(total));
}

}  // namespace
}  // namespace kestle_test
