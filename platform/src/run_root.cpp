// Run root: PHONE_ROOT prefix for device paths, abstract socket names and IPC keys.
#include "phone/run_root.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

const std::string &root_value()
{
    // Read once: the run root never changes during a process's life.
    static const std::string root = [] {
        const char *env = std::getenv("PHONE_ROOT");
        std::string r = env ? env : "";
        while (!r.empty() && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root;
}

int join(char *out, size_t out_len, const std::string &a, const char *b)
{
    if (!out || out_len == 0)
        return -1;
    int n = std::snprintf(out, out_len, "%s%s", a.c_str(), b ? b : "");
    if (n < 0 || static_cast<size_t>(n) >= out_len) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

// True when a ".." segment of path would leave the directory path starts from.
bool climbs_out(const char *path)
{
    int depth = 0;
    for (const char *p = path; *p;) {
        size_t len = std::strcspn(p, "/");
        if (len == 2 && p[0] == '.' && p[1] == '.') {
            if (--depth < 0)
                return true;
        } else if (len > 0 && !(len == 1 && p[0] == '.')) {
            depth++;
        }
        p += len;
        if (*p == '/')
            p++;
    }
    return false;
}

}  // namespace

extern "C" const char *run_root(void)
{
    return root_value().c_str();
}

extern "C" int run_root_path(char *out, size_t out_len, const char *device_path)
{
    const std::string &root = root_value();
    // Under a run root nothing may reach the machine's own files.
    if (!root.empty() && device_path && climbs_out(device_path)) {
        std::fprintf(stderr, "Path %s climbs above the run root %s: refused\n", device_path, root.c_str());
        if (out && out_len)
            out[0] = '\0';
        return -1;
    }
    return join(out, out_len, root, device_path);
}

extern "C" int run_root_abstract_name(char *out, size_t out_len, const char *name)
{
    return join(out, out_len, root_value(), name);
}

extern "C" int run_root_ipc_key(int key)
{
    const std::string &r = root_value();
    if (r.empty())
        return key;
    // FNV-1a over the root, folded into the key's upper bits.
    unsigned h = 2166136261u;
    for (unsigned char c : r)
        h = (h ^ c) * 16777619u;
    return static_cast<int>((static_cast<unsigned>(key) ^ (h << 8)) & 0x7fffffff);
}

extern "C" int run_root_tzset(void)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    char zone[PATH_MAX];
    const std::string link = root_value() + "/etc/localtime";
    int rc = realpath(link.c_str(), zone) ? 0 : -1;
    if (rc == 0) {
        // The file's own path: a new zone is a new value, which makes tzset() read it.
        const std::string value = std::string(":") + zone;
        const char *current = std::getenv("TZ");
        if (!current || value != current)
            setenv("TZ", value.c_str(), 1);
    }
    tzset();
    return rc;
}
