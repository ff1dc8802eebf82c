// Test environment of the core tests: a private run root per test binary and log capture.
#ifndef VOIP_CORE_TEST_ENV_H
#define VOIP_CORE_TEST_ENV_H

#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "phone/config_object.h"
#include "phone/config_text.h"
#include "phone/run_root.h"
#include "phone/sundry.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace core_test {

// A plain copy: the run root's key is no longer known when the exit handler runs.
inline key_t g_queue_key = -1;

// Removes the program's internal queue of this run root.
inline void remove_queue()
{
    int q = g_queue_key == -1 ? -1 : msgget(g_queue_key, 0);
    if (q >= 0)
        msgctl(q, IPC_RMID, nullptr);
}

// The test process's run root (see RunRoot::shared), with the program's device folders and
// its internal queue removed at exit.
inline const std::string &root()
{
    static const std::string r = [] {
        phone_test::RunRoot &rr = phone_test::RunRoot::shared();
        rr.make("/dev");
        rr.make("/dev/pts");
        g_queue_key = run_root_ipc_key(ftok(".", 1));
        atexit(remove_queue);
        return rr.path();
    }();
    return r;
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
