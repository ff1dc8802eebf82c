// A fresh temporary run root: the device's directory tree under a private prefix.
#ifndef TESTING_RUN_ROOT_H
#define TESTING_RUN_ROOT_H

#include <sys/types.h>

#include <initializer_list>
#include <string>

namespace phone_test {

class RunRoot {
public:
    // Makes <TMPDIR or /tmp>/<prefix>-XXXXXX and the given subdirectories ("/var/run" ...,
    // parents first). Aborts when no directory can be made: no test can run without one.
    explicit RunRoot(const std::string &prefix, std::initializer_list<const char *> subdirs = {});
    // Removes the tree, unless PHONE_KEEP_ROOT is set (to look at the logs of a failed run) or
    // this is a forked child of the process that made it.
    ~RunRoot();
    RunRoot(const RunRoot &) = delete;
    RunRoot &operator=(const RunRoot &) = delete;

    // The run root of this test process, with the usual device directories. Made on first use
    // and exported as PHONE_ROOT before anything reads it: the run-root helper reads the
    // variable once per process. Removed when the process exits.
    static RunRoot &shared();

    const std::string &path() const { return m_path; }
    // A device path ("/var/run/voip.sock") inside this root.
    std::string path(const std::string &devicePath) const { return m_path + devicePath; }
    // Makes a directory (a device path) inside this root; its parent must exist.
    void make(const std::string &devicePath) const;
    // Copies the tree laidOut (a run root laid out beforehand) into this root, modes and
    // symbolic links as they are: the layout scripts' result without their processes. The
    // files of replaced (device paths) are written over in place when this root has them. False
    // when a copy fails, or, with nothing written, when laidOut is missing or holds another
    // file this root has already.
    bool takeLayout(const std::string &laidOut, std::initializer_list<const char *> replaced = {}) const;
    // Removes the tree now.
    void remove();

private:
    std::string m_path;
    pid_t m_owner;
};

// A device path inside the shared run root.
inline std::string rootPath(const std::string &devicePath)
{
    return RunRoot::shared().path(devicePath);
}

}  // namespace phone_test

#endif
