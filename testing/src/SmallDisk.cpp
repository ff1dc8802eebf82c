// A tmpfs of a given size in the test process's own mount namespace.
#include "testing/SmallDisk.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace phone_test {

namespace {

const char kFiller[] = "/.small-disk-filler";

// nftw hands its callback no context pointer, so the list goes through this global. It is set only
// during the walk, so two disks must not be constructed at the same time.
std::vector<std::pair<std::string, mode_t>> *g_dirs;

int collectDir(const char *path, const struct stat *st, int type, struct FTW *)
{
    // The walk reports a directory before its contents, so the list can be recreated from front to
    // back.
    if (type == FTW_D)
        g_dirs->emplace_back(path, st->st_mode & 07777);
    return 0;
}

// Once per process: mounts made from here on stay inside it.
std::string enterOwnMountNamespace()
{
    // Runs once; a failure is kept and returned to later disks too.
    static std::string error = [] {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare: ") + strerror(errno);
        // Without this, mounts under a shared parent would still spread to the original namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + strerror(errno);
        return std::string();
    }();
    return error;
}

}  // namespace

SmallDisk::SmallDisk(const std::string &dir, size_t bytes) : m_dir(dir)
{
    m_error = enterOwnMountNamespace();
    if (!m_error.empty())
        return;
    std::vector<std::pair<std::string, mode_t>> dirs;
    g_dirs = &dirs;
    // Recorded before the mount, which hides the old tree. Only directories are made again; files
    // stay hidden until the unmount.
    nftw(dir.c_str(), collectDir, 16, FTW_PHYS);
    g_dirs = nullptr;
    if (dirs.empty()) {
        m_error = dir + " is no directory";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_error = "mount " + dir + ": " + strerror(errno);
        return;
    }
    m_mounted = true;
    for (const auto &d : dirs) {
        mkdir(d.first.c_str(), d.second);
        // mkdir fails for the mount point itself, which exists, and is subject to the umask; chmod
        // sets the recorded mode in both cases.
        chmod(d.first.c_str(), d.second);
    }
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while a process still has files open there.
    if (m_mounted)
        umount2(m_dir.c_str(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const int fd = open((m_dir + kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[65536] = {};
    size_t size = sizeof block;
    // Smaller writes at the end take the last partial block too.
    while (size > 0) {
        if (write(fd, block, size) < 0) {
            if (errno != ENOSPC)
                break;
            // Halved from 65536 down to 1 and then 0, which means that not even one byte fits. Any
            // other error leaves size above 0, so the result is false.
            size /= 2;
        }
    }
    close(fd);
    return size == 0;
}

void SmallDisk::release()
{
    unlink((m_dir + kFiller).c_str());
}

}  // namespace phone_test
