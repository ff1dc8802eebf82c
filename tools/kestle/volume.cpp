// Volume save and restore: the volume table, per-volume locks, two-phase saves through a
// backup with a commit marker, and the encrypted configuration file.
#include "volume.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs_tree.h"
#include "kestle.h"
#include "phone/cloak.h"
#include "phone/run_root.h"
#include "phone/sundry.h"

namespace {

// Saves directories into named storage volumes and restores them, one process at a time per
// volume. volume_command checks its arguments, takes the volume's lock and runs the save or
// restore; the lock stays recorded in the table until volume_release_locks drops it at exit. A
// two-phase save fills backup, marks it complete, copies it to work and empties backup, so one
// complete copy exists at each step once the marker is written. Restore reads backup when it
// carries the marker, otherwise work. Other volumes are replaced in one go, and volume_table_init
// must run before any lookup.
const volume volume_rows[] = {
    {"user_config", 1, 1, VOLUME_GROUP_CONFIG, "/mnt/nand/config/user_config", -1},
    {"custom_config", 1, 1, VOLUME_GROUP_CONFIG, "/mnt/nand/config/custom_config", -1},
    {"openvpn", 1, 0, VOLUME_GROUP_CONFIG, "/mnt/nand/config/openvpn", -1},
    {"certificates", 1, 0, VOLUME_GROUP_SYS_INFO, "/mnt/nand/sys_info/certificates", -1},
    {"status", 1, 0, VOLUME_GROUP_SYS_INFO, "/mnt/nand/sys_info/status", -1},
    {"tessaly", 1, 0, VOLUME_GROUP_SYS_INFO, "/mnt/nand/sys_info/tessaly", -1},
    {"local_phonebook", 1, 0, VOLUME_GROUP_PHONE_DATA, "/mnt/nand/phone_data/local_phonebook", -1},
    {"call_history", 1, 0, VOLUME_GROUP_PHONE_DATA, "/mnt/nand/phone_data/call_history", -1},
    {"messages", 1, 0, VOLUME_GROUP_PHONE_DATA, "/mnt/nand/phone_data/messages", -1},
    {"sounds", 1, 0, VOLUME_GROUP_SOUNDS, "/mnt/nand/sounds", -1},
    {"images", 1, 0, VOLUME_GROUP_IMAGES, "/mnt/nand/images", -1},
};
const size_t volume_count = sizeof volume_rows / sizeof volume_rows[0];

/* The table of this process; the exit handler releases the locks recorded here. */
volume volumes[volume_count];

const char lock_dir[] = "/var/lock/kestle";
const char marker_name[] = "backup_is_saved";
const char config_file[] = "cfg.json";
const char encrypted_file[] = ".cfg";
const int lock_retry_ms = 50;

// Table paths name places on the device; messages show them as they are, while file calls need the
// resolved form from here.
std::string real_path(const std::string &device_path)
{
    return phone_path(device_path);
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing. An error of
    // another kind reads as missing.
    return lstat(path.c_str(), &st) == 0;
}

/* Takes the volume's lock, waiting as long as another process holds it. */
int lock_volume(volume *v)
{
    // A lock already held is kept as it is. Opening the file again and closing that descriptor
    // would drop it, because closing any descriptor of a file releases the process's fcntl locks
    // on it.
    if (v->lock_fd >= 0)
        return 0;
    char dir[4096], path[4096];
    if (run_root_path(dir, sizeof dir, lock_dir) != 0 ||
        snprintf(path, sizeof path, "%s/%s", dir, v->name) >= static_cast<int>(sizeof path)) {
        kestle_error("Can't create lock file\n");
        return -1;
    }
    int fd = -1;
    // The file's content is never used, so truncating it does not disturb another holder.
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    if (fs_make_dirs(dir) == 0)
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        kestle_error("Can't create lock file\n");
        return -1;
    }
    for (;;) {
        // Start and length stay 0, which locks the whole file whatever its size.
        struct flock lk = {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lk) == 0)
            break;
        // EACCES and EAGAIN both mean that another process holds the lock, and EINTR is simply
        // retried. These wait 50 ms and go round again without a limit; other errors end the
        // attempt.
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            kestle_error("Can't lock %s/%s: %s\n", lock_dir, v->name, strerror(errno));
            close(fd);
            return -1;
        }
        waitTimer(0, lock_retry_ms);
    }
    // The descriptor is recorded only once the lock is held, so the exit handler deals with real
    // locks alone.
    v->lock_fd = fd;
    return 0;
}

int write_marker(const std::string &dir)
{
    std::string path = dir + "/" + marker_name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    static const char content[2] = {'1', '\0'};
    bool ok = write(fd, content, sizeof content) == static_cast<ssize_t>(sizeof content);
    // Each call stands before "&& ok" so that it runs even after an earlier failure; the
    // descriptor is always closed and the failure is not lost. Readers test only whether the
    // marker exists, not its content.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok ? 0 : -1;
}

/* Encrypts <backup>/cfg.json into <backup>/.cfg and removes it. Only user_config must carry
 * the file; another two-phase volume encrypts its own when it has one. */
int encrypt_config(const volume *v, const std::string &backup_dev)
{
    std::string plain_dev = backup_dev + "/" + config_file;
    std::string plain = real_path(plain_dev);
    std::string sealed = real_path(backup_dev + "/" + encrypted_file);
    if (!exists(plain)) {
        if (strcmp(v->name, "user_config") != 0)
            return 0;
        kestle_error("file %s isn't found!\n", plain_dev.c_str());
        return -1;
    }
    if (encryptFile(plain.c_str(), sealed.c_str()) != 0) {
        kestle_error("%s (encrypt file %s)\n", "_do_encrypt", plain_dev.c_str());
        return -1;
    }
    // The plain file goes only after encryption has succeeded. If it cannot be removed the save
    // stops before the marker, so a backup still holding cfg.json is not committed.
    if (unlink(plain.c_str()) != 0) {
        kestle_error("%s (delete file %s)\n", "_do_encrypt", plain_dev.c_str());
        return -1;
    }
    return 0;
}

/* Phase 1: the source into <directory>/backup, then the commit marker. */
int save_backup(const volume *v, const std::string &source)
{
    const char *fn = "_do_save_backup";
    std::string backup_dev = std::string(v->directory) + "/backup";
    std::string backup = real_path(backup_dev);
    // Clearing takes away an old marker too, so a copy that then stops halfway is not taken for a
    // complete backup.
    if (fs_clear_dir(backup.c_str()) != 0) {
        kestle_error("%s\n", "_do_clear_dir");
        kestle_error("%s (clear)\n", fn);
        return -1;
    }
    if (fs_copy_content(source.c_str(), backup.c_str()) != 0) {
        kestle_error("%s\n", "_do_copy_to_backup");
        kestle_error("%s (copy to backup)\n", fn);
        return -1;
    }
    if (encrypt_config(v, backup_dev) != 0) {
        kestle_error("%s (encrypt)\n", fn);
        return -1;
    }
    // The files must reach storage before the marker that vouches for them; otherwise a power cut
    // could leave a marker beside incomplete files.
    sync();
    if (write_marker(backup) != 0) {
        kestle_error("%s\n", "create_backup_status");
        kestle_error("%s (create status file)\n", fn);
        return -1;
    }
    sync();
    return 0;
}

/* Phase 2: the committed backup into <directory>/work, then the backup emptied. */
int save_work(const volume *v)
{
    const char *fn = "_do_save_work";
    std::string backup = real_path(std::string(v->directory) + "/backup");
    std::string work = real_path(std::string(v->directory) + "/work");
    // work is not touched until the backup is known to be complete.
    if (!exists(backup + "/" + marker_name)) {
        kestle_error("%s (backup doesn't exist)\n", fn);
        return -1;
    }
    // From here until the copy ends work is incomplete. If the process stops now, restore finds
    // the marker and reads backup instead.
    if (fs_clear_dir(work.c_str()) != 0) {
        kestle_error("%s\n", "_do_clear_dir");
        kestle_error("%s (clear)\n", fn);
        return -1;
    }
    if (fs_copy_content(backup.c_str(), work.c_str()) != 0) {
        kestle_error("%s\n", "_do_copy_to_work");
        kestle_error("%s (copy to work)\n", fn);
        return -1;
    }
    sync();
    // The copy brought the marker along with the other entries; it belongs to backup only and is
    // no part of the volume's content.
    if (unlink((work + "/" + marker_name).c_str()) != 0) {
        kestle_error("%s (remove status file)\n", fn);
        return -1;
    }
    // work has to be on storage before the backup, the only other complete copy, is emptied.
    sync();
    // This removes the marker too, which turns later restores back to work.
    if (fs_clear_dir(backup.c_str()) != 0) {
        kestle_error("%s\n", "_do_clear_dir");
        kestle_error("%s (clear)\n", fn);
        return -1;
    }
    sync();
    return 0;
}

int save(const volume *v, const char *source_arg, const std::string &source)
{
    int rc;
    if (v->two_phase) {
        rc = save_backup(v, source);
        // A failed first phase leaves work as it was, since save_work does not run.
        if (rc == 0)
            rc = save_work(v);
    } else {
        // The volume keeps its old content until the new copy is complete.
        rc = fs_replace_content(source.c_str(), real_path(v->directory).c_str());
        // The sync runs before the result is reported, so the success message follows the write to
        // storage.
        sync();
        if (rc != 0)
            kestle_error("%s\n", "_do_save_without_backup");
    }
    if (rc == 0)
        kestle_info("Saving to '%s' has been successfully done\n", source_arg);
    else
        kestle_error("saving to '%s' has been FAILED!\n", source_arg);
    return rc;
}

/* Decrypts <dest>/.cfg into <dest>/cfg.json and removes it; nothing when there is none. */
int decrypt_config(const char *dest_arg, const std::string &dest)
{
    std::string sealed = dest + "/" + encrypted_file;
    std::string sealed_shown = std::string(dest_arg) + "/" + encrypted_file;
    if (!exists(sealed))
        return 0;
    // cfg.json is produced before .cfg is removed, so a failed decryption keeps the encrypted
    // file.
    if (decryptFile(sealed.c_str(), (dest + "/" + config_file).c_str()) != 0) {
        kestle_error("%s (decrypt file %s)\n", "_do_decrypt", sealed_shown.c_str());
        return -1;
    }
    if (unlink(sealed.c_str()) != 0) {
        kestle_error("%s (delete file %s)\n", "_do_decrypt", sealed_shown.c_str());
        return -1;
    }
    return 0;
}

int restore(const volume *v, const char *dest_arg, const std::string &dest)
{
    std::string source_dev = v->directory;
    if (v->two_phase) {
        std::string backup_dev = source_dev + "/backup";
        // A marked backup means that a save got past its first phase without finishing the second,
        // so backup is complete while work may not be. Restore only reads it and does not finish
        // that save.
        if (exists(real_path(backup_dev + "/" + marker_name))) {
            kestle_info("We've detected backup! So we need to restore from %s\n", backup_dev.c_str());
            source_dev = backup_dev;
        } else {
            source_dev += "/work";
        }
    }
    std::string source = real_path(source_dev);
    int rc = -1;
    // A missing source fails here, before the destination is touched.
    if (!exists(source)) {
        kestle_error("%s doesn't exist!\n", source_dev.c_str());
    } else {
        kestle_info("Restoration %s --> %s is started\n", source_dev.c_str(), dest_arg);
        // The destination keeps its entries until the copy is complete.
        if (fs_replace_content(source.c_str(), dest.c_str()) != 0) {
            kestle_error("%s:%d (copy)\n", "_do_restore", 537);
        } else if (v->group == VOLUME_GROUP_CONFIG && decrypt_config(dest_arg, dest) != 0) {
            kestle_error("%s:%d (decrypt)\n", "_do_restore", 543);
        } else {
            rc = 0;
        }
    }
    if (rc == 0)
        kestle_info("Restoration '%s' has been successfully done\n", dest_arg);
    else
        kestle_error("restoration '%s' has been FAILED!\n", dest_arg);
    return rc;
}

}  // namespace

void volume_table_init(void)
{
    // This also resets each lock_fd, so it must not run again while a lock is held: the table
    // would forget the descriptor.
    for (size_t i = 0; i < volume_count; i++)
        volumes[i] = volume_rows[i];
}

volume *volume_find(const char *name)
{
    // Callers get a pointer into the process's own table, so a lock_fd set through it is what
    // volume_release_locks sees.
    for (size_t i = 0; i < volume_count; i++) {
        if (volumes[i].name && strcmp(volumes[i].name, name) == 0)
            return &volumes[i];
    }
    return nullptr;
}

void volume_release_locks(void)
{
    // The lock files stay on disk. Deleting one could leave a waiting process with a lock on the
    // removed file while another locks a new file of the same name.
    for (size_t i = 0; i < volume_count; i++) {
        volume *v = &volumes[i];
        if (v->lock_fd < 0)
            continue;
        struct flock lk = {};
        lk.l_type = F_UNLCK;
        lk.l_whence = SEEK_SET;
        lk.l_pid = getpid();
        fcntl(v->lock_fd, F_SETLK, &lk);
        close(v->lock_fd);
        // With -1 back in place a second call finds nothing to release.
        v->lock_fd = -1;
    }
}

int volume_arg_path(char *out, unsigned long out_len, const char *arg)
{
    // An absolute path is resolved through the run root; a relative one is kept and so counts from
    // the current directory.
    if (arg[0] == '/')
        return run_root_path(out, out_len, arg);
    // A path that does not fit is refused and the buffer emptied, so a cut path cannot be mistaken
    // for a real one. With out_len 0 there is no byte to clear, hence the inner test.
    if (snprintf(out, out_len, "%s", arg) >= static_cast<int>(out_len)) {
        if (out_len)
            out[0] = '\0';
        return -1;
    }
    return 0;
}

int volume_command(const char *name, const char *command, const char *dir)
{
    bool is_save = strcmp(command, "save") == 0;
    // The command, the volume and the path are all checked before the lock, so a bad call fails at
    // once instead of waiting for another process.
    if (!is_save && strcmp(command, "restore") != 0) {
        kestle_error("unknown command %s\n", command);
        return -1;
    }
    volume *v = volume_find(name);
    if (!v || !v->registered) {
        kestle_error(is_save ? "reference to volume for %s is not set\n"
                             : "reference to volume for %s isn't set\n",
                     name);
        return -1;
    }
    char path[4096];
    if (volume_arg_path(path, sizeof path, dir) != 0) {
        kestle_error("%s: path too long or outside the run root\n", dir);
        return -1;
    }
    // There is no unlock on the way out: the lock lasts until the exit handler runs, and another
    // command on this volume in the same process would reuse it.
    if (lock_volume(v) != 0)
        return -1;
    // The directory is the source of a save and the destination of a restore. dir is the argument
    // as typed, for messages, and path its resolved form, for file calls.
    return is_save ? save(v, dir, path) : restore(v, dir, path);
}
