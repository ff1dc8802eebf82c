// A fresh temporary run root: the device's directory tree under a private prefix.
#include "testing/RunRoot.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

bool RunRoot::takeLayout(const std::string &laidOut, std::initializer_list<const char *> replaced) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::pair<fs::path, fs::file_status>> entries;
    const auto isReplaced = [&](const fs::path &relative) {
        for (const char *devicePath : replaced)
            if (fs::path(devicePath).relative_path() == relative)
                return true;
        return false;
    };
    // Symbolic links to directories are entries of their own, not followed.
    for (fs::recursive_directory_iterator it(laidOut, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        const fs::path relative = it->path().lexically_relative(laidOut);
        const fs::file_type there = fs::symlink_status(fs::path(m_path) / relative, ec).type();
        if (status.type() != fs::file_type::directory && there != fs::file_type::not_found &&
            !(there == fs::file_type::regular && isReplaced(relative)))
            return false;
        entries.emplace_back(relative, status);
    }
    if (ec || entries.empty())
        return false;
    for (const auto &[relative, status] : entries) {
        const fs::path from = fs::path(laidOut) / relative, to = fs::path(m_path) / relative;
        switch (status.type()) {
        case fs::file_type::directory:
            // One there already keeps its mode, as mkdir -p leaves it.
            if (fs::create_directory(to, ec) && !ec)
                fs::permissions(to, status.permissions(), ec);
            break;
        case fs::file_type::symlink: fs::copy_symlink(from, to, ec); break;
        // Written over in place (the file keeps its inode, as cp leaves it).
        case fs::file_type::regular: fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec); break;
        default: return false;
        }
        if (ec)
            return false;
    }
    return true;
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
