// Directory trees: remove, clear, copy with attributes, replace content.
#include "fs_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Works on whole directory trees by recursion: one set of functions removes entries, another
// copies them with owner, mode and times. Both read a directory's complete name list before they
// touch its entries. Symbolic links inside a tree are handled as links and not followed. Replacing
// a directory's content combines the two: the source is copied into a temporary directory inside
// the destination, the old entries are removed, and the new ones are renamed into place.
const char tmp_prefix[] = ".kestle-new.";

bool is_dot(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

/* Owner, mode and times of path as in st; an owner we may not give is no failure. */
int copy_attributes(const char *path, const struct stat &st, bool is_link)
{
    // The owner comes first because chown can clear the set-user-ID and set-group-ID bits, which
    // chmod then restores. Links skip chmod, as it would change their target.
    if (lchown(path, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return -1;
    if (!is_link && chmod(path, st.st_mode & 07777) != 0)
        return -1;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}

int copy_file(const char *src, const char *dst, const struct stat &st)
{
    int in = open(src, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return -1;
    // O_EXCL makes an existing destination an error. Mode 0600 keeps the content private until
    // copy_attributes sets the final mode.
    int out = open(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }
    int rc = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            rc = -1;
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n && rc == 0;) {
            // A write may take only part of the block, so the inner loop goes on from done.
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                rc = -1;
            else
                done += w;
        }
        if (rc != 0)
            break;
    }
    int saved = errno;
    close(in);
    // An error from close counts only if nothing failed before, so the first cause reaches the
    // caller.
    if (close(out) != 0 && rc == 0) {
        rc = -1;
        saved = errno;
    }
    if (rc == 0)
        return copy_attributes(dst, st, false);
    errno = saved;
    return -1;
}

int copy_entry(const std::string &src, const std::string &dst);
int list_entries(const char *dir, const char *skip, std::vector<std::string> *names);

int copy_dir_entries(const std::string &src, const std::string &dst, const char *skip)
{
    std::vector<std::string> names;
    if (list_entries(src.c_str(), skip, &names) != 0)
        return -1;
    // Stops at the first failure and leaves the entries copied so far; cleaning up is the caller's
    // task.
    for (const std::string &name : names) {
        if (copy_entry(src + "/" + name, dst + "/" + name) != 0)
            return -1;
    }
    return 0;
}

int copy_entry(const std::string &src, const std::string &dst)
{
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode))
        return copy_file(src.c_str(), dst.c_str(), st);
    if (S_ISDIR(st.st_mode)) {
        // Created with 0700 so that entries can be added even if the source is read-only. The
        // attributes follow after the content, since adding entries would change the directory's
        // times again.
        if (mkdir(dst.c_str(), 0700) != 0 || copy_dir_entries(src, dst, nullptr) != 0)
            return -1;
        return copy_attributes(dst.c_str(), st, false);
    }
    if (S_ISLNK(st.st_mode)) {
        // One byte more than lstat reported: a 5-character target gets 6 bytes, and a result that
        // fills all 6 may be cut short and is refused with EIO.
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(src.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            if (n >= 0)
                errno = EIO;
            return -1;
        }
        target.resize(static_cast<size_t>(n));
        if (symlink(target.c_str(), dst.c_str()) != 0)
            return -1;
        return copy_attributes(dst.c_str(), st, true);
    }
    if (S_ISFIFO(st.st_mode)) {
        if (mkfifo(dst.c_str(), 0600) != 0)
            return -1;
        return copy_attributes(dst.c_str(), st, false);
    }
    // Device nodes and sockets are not copied; meeting one fails the whole copy.
    errno = ENOTSUP;
    return -1;
}

/* The names in dir but "." and ".." and skip, read before anything in dir changes. */
int list_entries(const char *dir, const char *skip, std::vector<std::string> *names)
{
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    // readdir returns NULL both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because push_back may change it.
    errno = 0;
    while (dirent *e = readdir(d)) {
        if (!is_dot(e->d_name) && !(skip && strcmp(e->d_name, skip) == 0))
            names->push_back(e->d_name);
        errno = 0;
    }
    int saved = errno;
    closedir(d);
    errno = saved;
    return saved ? -1 : 0;
}

/* Removes every entry of dir except the one named keep. */
int remove_entries(const char *dir, const char *keep)
{
    std::vector<std::string> names;
    if (list_entries(dir, keep, &names) != 0)
        return -1;
    for (const std::string &name : names) {
        if (fs_remove_tree((std::string(dir) + "/" + name).c_str()) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

// For "/a/b" this makes "/a" and then "/a/b". Existing parts are accepted, whatever their type, so
// the stat at the end checks that the result is a directory. New parts get 0755, less the umask.
int fs_make_dirs(const char *path)
{
    std::string p(path);
    for (size_t at = 1; at <= p.size(); at++) {
        if (at != p.size() && p[at] != '/')
            continue;
        std::string part = p.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// A path that is missing, or vanishes meanwhile, counts as removed. Because of lstat, a link to a
// directory is unlinked and the directory behind it stays.
int fs_remove_tree(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode))
        return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
    if (remove_entries(path, nullptr) != 0)
        return -1;
    return rmdir(path) == 0 || errno == ENOENT ? 0 : -1;
}

int fs_remove_entries(const char *dir)
{
    return remove_entries(dir, nullptr);
}

// The directory itself is removed and made anew, so its former owner and mode are lost;
// fs_remove_entries keeps them.
int fs_clear_dir(const char *path)
{
    if (fs_remove_tree(path) != 0)
        return -1;
    return fs_make_dirs(path);
}

// dst must already exist. Names present in both trees are an error, directories included, so
// nothing is merged or overwritten.
int fs_copy_content(const char *src, const char *dst)
{
    return copy_dir_entries(src, dst, nullptr);
}

int fs_replace_content(const char *src, const char *dst)
{
    // Comes before realpath, which can resolve only an existing path.
    if (fs_make_dirs(dst) != 0)
        return -1;
    // A destination below the source would copy its own copy without end.
    char *real_src = realpath(src, nullptr);
    char *real_dst = realpath(dst, nullptr);
    // The '/' test keeps mere name prefixes apart: with source /a, the destination /a/b is nested,
    // but /ab and /a itself are not.
    bool nested = real_src && real_dst && strncmp(real_dst, real_src, strlen(real_src)) == 0 &&
                  real_dst[strlen(real_src)] == '/';
    free(real_src);
    free(real_dst);
    if (nested) {
        errno = EINVAL;
        return -1;
    }
    // Inside dst, so the new entries move in by rename even when dst is a mount point.
    std::string tmp = std::string(dst) + "/" + tmp_prefix + "XXXXXX";
    if (!mkdtemp(&tmp[0]))
        return -1;
    // Points into the buffer of tmp, so tmp must not change while this name is in use.
    const char *tmp_name = strrchr(tmp.c_str(), '/') + 1;
    // A source that is dst itself must not copy the copy in progress.
    if (copy_dir_entries(src, tmp, tmp_name) != 0) {
        // Up to this point the old entries of dst are untouched, so a failed copy only has to
        // remove the temporary directory.
        int saved = errno;
        fs_remove_tree(tmp.c_str());
        errno = saved;
        return -1;
    }
    std::vector<std::string> names;
    // Spares the temporary directory, which now holds the only finished copy.
    int rc = remove_entries(dst, tmp_name);
    if (rc == 0)
        rc = list_entries(tmp.c_str(), nullptr, &names);
    for (size_t i = 0; rc == 0 && i < names.size(); i++) {
        std::string from = tmp + "/" + names[i];
        std::string to = std::string(dst) + "/" + names[i];
        rc = rename(from.c_str(), to.c_str());
    }
    int saved = errno;
    // Normally empty by now. errno is kept across the removal so that the caller sees why a step
    // above failed.
    fs_remove_tree(tmp.c_str());
    errno = saved;
    return rc == 0 ? 0 : -1;
}
