// A small disk for tests of a full disk: a tmpfs of a given size in a mount namespace of this
// test process's own, so that nothing outside sees it and it goes with the process.
#ifndef TESTING_SMALL_DISK_H
#define TESTING_SMALL_DISK_H

#include <stddef.h>

#include <string>

namespace phone_test {

class SmallDisk {
public:
    // Mounts a tmpfs of bytes over dir (an existing directory): the directories below dir are
    // made again on it, files are not. Call on the main thread before it starts threads: only
    // the calling thread and what it starts later see the mount. Needs root.
    SmallDisk(const std::string &dir, size_t bytes);
    // Unmounts; what the programs still hold open goes with the namespace.
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Empty when mounted, else what failed.
    const std::string &error() const { return m_error; }
    // Takes every free byte with a file of its own. False when the disk did not end up full.
    bool fill();
    // Gives back what fill() took.
    void release();

private:
    std::string m_dir;
    std::string m_error;
    bool m_mounted = false;
};

}  // namespace phone_test

#endif
