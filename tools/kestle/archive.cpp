// The sound and image applets: save, delete and unpack archives, report storage figures.
#include "archive.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "fs_tree.h"
#include "kestle.h"
#include "phone/run_root.h"
#include "phone/sundry.h"
#include "volume.h"

namespace {

// Serves two command-line applets with one set of functions: each entry point at the end hands its
// archive_kind table to run_applet, which picks the action from argv[1]. Saving copies a file into
// the kind's storage directory, unpacking runs tar on an archive there, and deleting removes an
// archive with its unpacked copy, or empties the directory. The tables hold device paths, which
// also appear in messages; phone_path turns them into the paths used for file access. A name from
// the command line must pass archive_name_safe before join puts it behind a directory.
struct archive_kind {
    const char *volume;
    const char *storage_dir;  /* device paths, with a trailing '/' where the table has one */
    const char *unpack_dir;
    const char *unpacked_dir; /* where delete finds the unpacked copy */
    // Used as a kestle_info format with exactly two strings, the archive path and then unpack_dir;
    // remove_line gets one, the archive path.
    const char *unpack_line;
    const char *remove_line;
};

const archive_kind sound_kind = {
    "sounds", "/mnt/nand/sounds/ringtones/", "/usr/sound/ringtones/", "/usr/sound/ringtones/",
    "Unpack ringtone from %s to %s\n", "Remove ringtone at %s\n",
};
const archive_kind image_kind = {
    "images", "/mnt/nand/images/", "/usr/images/custom", "/mnt/nand/images/",
    "Unpack image from %s to %s\n", "Remove image at %s\n",
};

const char used_size_file[] = "/tmp/.used_storage_size";
const char total_size_file[] = "/tmp/.total_storage_size";
// The longest path argument save_file accepts, in bytes without the NUL: 512 pass, 513 are
// refused.
const size_t max_path = 512;

// Adds the '/' only where dir lacks it, since the tables hold both "/usr/images/custom" and
// "/mnt/nand/images/".
std::string join(const char *dir, const std::string &name)
{
    std::string d(dir);
    if (d.empty() || d.back() != '/')
        d += '/';
    return d + name;
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    // Strictly longer, so a name that consists of the suffix alone does not match.
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Lets the user leave out the suffix: "bell" becomes "bell.tar.gz", while "bell.tar.gz" and
// "bell.tgz" stay as they are.
std::string archive_name(const std::string &name)
{
    if (ends_with(name, ".tar.gz") || ends_with(name, ".tgz"))
        return name;
    return name + ".tar.gz";
}

int refuse_name(const char *name)
{
    kestle_error("Unsafe name '%s' refused\n", name);
    return -1;
}

/* The file-system figures of the kind's volume. Returns 0 or -1 (reported). */
int volume_statvfs(const archive_kind &k, struct statvfs *st)
{
    volume *v = volume_find(k.volume);
    if (!v) {
        kestle_error("Unable to find volume named %s\n", k.volume);
        return -1;
    }
    if (statvfs(phone_path(v->directory).c_str(), st) != 0) {
        kestle_error("Unable to statvfs on %s\n", v->directory);
        return -1;
    }
    return 0;
}

// The figure goes into a file under /tmp; the return value tells only whether that worked.
int storage_figure(const archive_kind &k, bool used)
{
    struct statvfs st;
    if (volume_statvfs(k, &st) != 0)
        return -1;
    uint64_t used_bytes, total_bytes;
    archive_volume_figures(st.f_blocks, st.f_bfree, st.f_frsize, &used_bytes, &total_bytes);
    const char *file = used ? used_size_file : total_size_file;
    uint64_t figure = used ? used_bytes : total_bytes;
    if (archive_write_size(phone_path(file).c_str(), figure) != 0) {
        kestle_error("Unable to create %s with size %" PRIu64 "\n", file, figure);
        return -1;
    }
    return 0;
}

int save_file(const archive_kind &k, const char *path_arg)
{
    // Pending writes are flushed before the free space is measured.
    sync();
    struct statvfs vs;
    if (volume_statvfs(k, &vs) != 0)
        return -1;
    // Widened before the multiplication, so a large volume does not overflow where the statvfs
    // fields are 32 bits wide.
    uint64_t free_space = static_cast<uint64_t>(vs.f_bfree) * vs.f_frsize;

    // Only the part after the last '/' names the stored copy; "a/b/" leaves it empty and is
    // refused below.
    const char *slash = strrchr(path_arg, '/');
    const char *name = slash ? slash + 1 : path_arg;
    if (strlen(path_arg) > max_path || !*name) {
        kestle_error("filename == %s\n", name);
        return -1;
    }
    if (!archive_name_safe(name))
        return refuse_name(name);

    char src_path[4096];
    int in = -1;
    // When no path can be formed, in stays -1 and the case shares the error branch of a failed
    // open.
    if (volume_arg_path(src_path, sizeof src_path, path_arg) == 0)
        in = open(src_path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // The test uses the open descriptor, so type and size belong to the very file that is read
    // afterwards.
    if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in < 0)
            kestle_error("Unable to open %s\n", path_arg);
        kestle_error("Filesize < 0\n");
        if (in >= 0)
            close(in);
        return -1;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == 0) {
        kestle_error("Filesize < 0\n");
        close(in);
        return -1;
    }
    // An exact fit is refused too: with 100 free blocks of 4096 bytes, 409599 bytes pass and
    // 409600 do not.
    if (size >= free_space) {
        kestle_error("Not enough free space! (%" PRIu64 " < %" PRIu64 ")\n", free_space, size);
        close(in);
        return -1;
    }

    std::string dest_dev = join(k.storage_dir, name);
    std::string dest = phone_path(dest_dev);
    // An existing file of that name is never overwritten.
    int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        kestle_error("Unable to open files: %d|%d\n", in, out);
        close(in);
        return -1;
    }
    kestle_info("Copy files %s -> %s\n", path_arg, dest_dev.c_str());
    uint64_t copied = 0;
    int failure = 0;
    char buf[4096];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = errno;
        if (n <= 0)
            break;
        ssize_t w = write(out, buf, static_cast<size_t>(n));
        // A short write sets no errno, so ENOSPC is recorded for it.
        if (w != n) {
            failure = w < 0 ? errno : ENOSPC;
            break;
        }
        copied += static_cast<uint64_t>(n);
    }
    // Write errors may surface only at fsync or close, so both count; the first error found is the
    // one reported.
    if (fsync(out) != 0 && !failure)
        failure = errno;
    if (close(out) != 0 && !failure)
        failure = errno;
    close(in);
    // A difference without an error means that the source changed its length during the copy. The
    // unlink below can hit only the file created by this call, because O_EXCL opened it.
    if (failure || copied != size) {
        if (failure)
            kestle_error("Errno == %s\n", strerror(failure));
        if (copied != size)
            kestle_error("File size is not equal to copied bytes! (%" PRIu64 " != %" PRIu64 ")\n",
                         size, copied);
        // Half a file is no ring tone: nothing is kept.
        unlink(dest.c_str());
        sync();
        return -1;
    }
    sync();
    return 0;
}

/* Removes path (a file or a tree); 0 or the error number. */
int remove_path(const std::string &path)
{
    // fs_remove_tree counts a missing path as success, so lstat runs first to give the caller its
    // ENOENT.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    return fs_remove_tree(path.c_str()) == 0 ? 0 : errno;
}

// Empties the storage directory but keeps the directory itself. The error number is taken before
// sync, which could change errno.
int delete_all(const archive_kind &k)
{
    std::string dir = phone_path(k.storage_dir);
    int rc = fs_remove_entries(dir.c_str()) == 0 ? 0 : errno;
    sync();
    if (rc)
        kestle_error("%s\n", strerror(rc));
    return rc;
}

// For the sound "bell" this removes /mnt/nand/sounds/ringtones/bell.tar.gz and then
// /usr/sound/ringtones/bell. Both are tried even if the first fails. Returns 0, -1 for a refused
// name, or a positive error number.
int delete_archive(const archive_kind &k, const char *name)
{
    // The word "all" is reserved: an archive all.tar.gz can be deleted singly only under its full
    // name.
    if (strcmp(name, "all") == 0)
        return delete_all(k);
    if (!archive_name_safe(name))
        return refuse_name(name);
    std::string archive_dev = join(k.storage_dir, archive_name(name));
    std::string unpacked_dev = join(k.unpacked_dir, name);
    kestle_info(k.remove_line, archive_dev.c_str());
    int rc = remove_path(phone_path(archive_dev));
    if (rc == 0)
        kestle_info("remove archive at %s\n", archive_dev.c_str());
    // A missing unpacked copy is no failure.
    int unpacked_rc = remove_path(phone_path(unpacked_dev));
    // The archive's own error takes precedence; one from the unpacked copy is returned only when
    // the archive was removed.
    if (unpacked_rc == 0)
        kestle_info("remove unpacked at %s\n", unpacked_dev.c_str());
    else if (unpacked_rc != ENOENT && rc == 0)
        rc = unpacked_rc;
    sync();
    if (rc)
        kestle_error("%s\n", strerror(rc));
    return rc;
}

// Whether the archive exists is not tested beforehand; a missing one shows up as a nonzero status
// from tar.
int unpack_archive(const archive_kind &k, const char *name)
{
    if (!archive_name_safe(name))
        return refuse_name(name);
    std::string archive_dev = join(k.storage_dir, archive_name(name));
    kestle_info(k.unpack_line, archive_dev.c_str(), k.unpack_dir);
    std::string archive = phone_path(archive_dev);
    std::string dir = phone_path(k.unpack_dir);
    // The vector borrows the character data of archive and dir, so both strings must stay alive
    // and unchanged until runExec returns.
    const char *argv[] = {"tar", "-z", "-x", "-v", "-f", archive.c_str(), "-C", dir.c_str(), nullptr};
    int status = runExec(argv, -1);
    if (status != 0) {
        kestle_error("tar ended with status %d\n", status);
        return -1;
    }
    return 0;
}

// A missing name gives -1, but an unknown or absent command only prints a notice and returns 0.
int run_applet(const archive_kind &k, int argc, char **argv)
{
    const char *command = argc > 1 ? argv[1] : "";
    if (strcmp(command, "used_storage_size") == 0)
        return storage_figure(k, true);
    if (strcmp(command, "total_storage_size") == 0)
        return storage_figure(k, false);
    if (strcmp(command, "save") == 0) {
        if (argc < 3) {
            kestle_error("Not enough params!\n");
            return -1;
        }
        return save_file(k, argv[2]);
    }
    if (strcmp(command, "delete") == 0)
        return argc < 3 ? -1 : delete_archive(k, argv[2]);
    if (strcmp(command, "unpack") == 0)
        return argc < 3 ? -1 : unpack_archive(k, argv[2]);
    kestle_info("Unknown command\n");
    return 0;
}

}  // namespace

// Needs free_blocks <= blocks, as the subtraction is unsigned. With 1000 blocks, 250 of them free,
// and 4096 bytes each, used is 3072000 and total 4096000.
void archive_volume_figures(uint64_t blocks, uint64_t free_blocks, uint64_t block_size,
                            uint64_t *used, uint64_t *total)
{
    *used = (blocks - free_blocks) * block_size;
    *total = blocks * block_size;
}

int archive_write_size(const char *path, uint64_t size)
{
    // The largest 64-bit value has 20 digits, so 32 bytes always hold the text and its NUL.
    char text[32];
    int len = snprintf(text, sizeof text, "%" PRIu64, size);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // The reader takes the text up to its NUL.
    bool ok = write(fd, text, static_cast<size_t>(len) + 1) == len + 1;
    // close stands first in the expression so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    return ok ? 0 : -1;
}

int archive_name_safe(const char *name)
{
    if (!*name || name[0] == '-' || name[0] == '.' || strstr(name, ".."))
        return 0;
    for (const char *p = name; *p; p++) {
        // Without the unsigned type, bytes from 0x80 up could be negative and fall under the 0x20
        // test; as it is, UTF-8 names pass.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c < 0x20 || c == 0x7F)
            return 0;
    }
    return 1;
}

int archive_sound_applet(int argc, char **argv)
{
    return run_applet(sound_kind, argc, argv);
}

int archive_image_applet(int argc, char **argv)
{
    return run_applet(image_kind, argc, argv);
}
