// A fresh temporary run root: the device's directory tree under a private prefix.
#include "testing/RunRoot.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace phone_test {

namespace {

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

}  // namespace

RunRoot::RunRoot(const std::string &prefix, std::initializer_list<const char *> subdirs) : m_owner(getpid())
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        abort();
    }
    m_path = buf.data();
    for (const char *sub : subdirs)
        make(sub);
}

RunRoot::~RunRoot()
{
    if (!getenv("PHONE_KEEP_ROOT"))
        remove();
}

RunRoot &RunRoot::shared()
{
    // Never destroyed: removal is an exit handler, so it runs after any static object of the
    // test that still uses the tree has gone.
    static RunRoot *root = [] {
        RunRoot *r = new RunRoot("phone-test", {"/var", "/var/run", "/var/log", "/var/lib", "/var/lib/databases",
                                                "/tmp", "/tmp/pid", "/etc"});
        setenv("PHONE_ROOT", r->path().c_str(), 1);
        atexit([] {
            if (!getenv("PHONE_KEEP_ROOT"))
                shared().remove();
        });
        return r;
    }();
    return *root;
}

void RunRoot::make(const std::string &devicePath) const
{
    mkdir(path(devicePath).c_str(), 0755);
}

void RunRoot::remove()
{
    if (m_path.empty() || getpid() != m_owner)
        return;
    // Out of its name first: a command the test started may still be writing its log there,
    // and a file made while the tree is taken apart would keep the tree.
    std::string gone = m_path + ".gone";
    if (::rename(m_path.c_str(), gone.c_str()) != 0)
        gone = m_path;
    nftw(gone.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    m_path.clear();
}

}  // namespace phone_test
