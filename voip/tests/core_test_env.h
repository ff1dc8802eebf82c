// Test environment of the core tests: a private run root per test binary and log capture.
#ifndef VOIP_CORE_TEST_ENV_H
#define VOIP_CORE_TEST_ENV_H

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "phone/config_object.h"
#include "phone/config_text.h"
#include "phone/run_root.h"
#include "phone/sundry.h"

namespace core_test {

// Plain copies: the string objects may be gone when the exit handler runs.
inline char g_root_path[64];
inline key_t g_queue_key = -1;

// Removes the run root and the program's internal queue of this run root.
inline void remove_root()
{
    int q = g_queue_key == -1 ? -1 : msgget(g_queue_key, 0);
    if (q >= 0)
        msgctl(q, IPC_RMID, nullptr);
    if (!g_root_path[0])
        return;
    nftw(g_root_path, [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// Made before main so that the run root is fixed before anything reads it.
inline const std::string &root()
{
    static const std::string r = [] {
        char tmpl[] = "/tmp/voipcore-XXXXXX";
        std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("PHONE_ROOT", dir.c_str(), 1);
        for (const char *sub : {"/var", "/var/log", "/var/run", "/tmp", "/tmp/pid", "/dev", "/dev/pts"})
            mkdir((dir + sub).c_str(), 0755);
        snprintf(g_root_path, sizeof g_root_path, "%s", dir.c_str());
        g_queue_key = run_root_ipc_key(ftok(".", 1));
        atexit(remove_root);
        return dir;
    }();
    return r;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// Sends every level of the program's log to a file in the run root; returns its path.
inline std::string capture_log(const char *name)
{
    root();
    logSetOutput(1, name);
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    std::string path = root() + "/var/log/" + name;
    truncate(path.c_str(), 0);
    return path;
}

inline int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

// A configuration object loaded from the text form (eResponse unless told otherwise).
struct loaded_config {
    config_object *obj;
    explicit loaded_config(const std::string &text, uint8_t cmd = eResponse)
    {
        obj = create_config_object(0);
        std::vector<uint8_t> payload = config_text_to_payload(cmd, text);
        if (obj && !payload.empty() && obj->load(obj, payload.data(), (uint32_t)payload.size()) == 0)
            obj->postLoad(obj);
    }
    ~loaded_config() { free_config_object(obj); }
    loaded_config(const loaded_config &) = delete;
    loaded_config &operator=(const loaded_config &) = delete;
};

}  // namespace core_test

#endif
