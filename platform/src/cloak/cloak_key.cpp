// The device key: a file of 32 random bytes, created owner-only on first use.
#include "cloak_internal.h"

#include "phone/cloak.h"
#include "phone/run_root.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const char k_default_key_file[] = "/etc/cloak/device.key";

std::string key_file_path()
{
    // The setting names a real path; only the built-in default lives under the run root.
    const char *env = getenv("PHONE_CLOAK_KEY_FILE");
    if (env && *env)
        return env;
    return phone_path(k_default_key_file);
}

// Creates every missing directory of path's parent with mode 0700.
int make_parent_dirs(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return 0;
    std::string dir = path.substr(0, slash);
    for (size_t pos = 1; pos <= dir.size(); pos++) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

int read_key(const std::string &path, unsigned char key[CLOAK_KEY_LEN])
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 1 : -1;
    unsigned char buf[CLOAK_KEY_LEN + 1];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    int rc = -1;
    if (got == CLOAK_KEY_LEN) {
        memcpy(key, buf, CLOAK_KEY_LEN);
        rc = 0;
    }
    cloak_wipe(buf, sizeof buf);
    return rc;
}

// Writes a fresh key to a temporary file and links it into place, so that two processes
// starting at once end up with the same key: the loser of the link reads the winner's.
int create_key(const std::string &path)
{
    if (make_parent_dirs(path) != 0)
        return -1;
    unsigned char key[CLOAK_KEY_LEN];
    if (RAND_bytes(key, sizeof key) != 1)
        return -1;
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        cloak_wipe(key, sizeof key);
        return -1;
    }
    int rc = -1;
    if (fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
        fsync(fd) == 0)
        rc = 0;
    close(fd);
    cloak_wipe(key, sizeof key);
    if (rc == 0 && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        rc = -1;
    unlink(tmp.c_str());
    return rc;
}

}  // namespace

void cloak_wipe(void *p, size_t n)
{
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--)
        *v++ = 0;
}

int cloak_load_key(unsigned char key[CLOAK_KEY_LEN])
{
    std::string path = key_file_path();
    int rc = read_key(path, key);
    if (rc == 1) {
        if (create_key(path) != 0)
            return CLOAK_ERR_KEY;
        rc = read_key(path, key);
    }
    return rc == 0 ? CLOAK_OK : CLOAK_ERR_KEY;
}
