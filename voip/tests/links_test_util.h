// Shared fixtures of the voip_links tests: a temporary run root and a capture of sent frames.
#ifndef VOIP_LINKS_TEST_UTIL_H
#define VOIP_LINKS_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "send_message_to_modules.h"

inline pid_t &links_test_root_owner()
{
    static pid_t owner;
    return owner;
}

inline std::string &links_test_root_dir()
{
    static std::string dir;
    return dir;
}

// Removes the run root when the process that made it ends (never from a forked child).
inline void links_test_root_remove()
{
    if (getpid() != links_test_root_owner() || links_test_root_dir().empty())
        return;
    nftw(links_test_root_dir().c_str(),
         [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// Points PHONE_ROOT at a fresh directory before anything reads it (the value is cached).
inline const std::string &links_test_root()
{
    static const std::string root = [] {
        char tmpl[] = "/tmp/voip-links-XXXXXX";
        const char *dir = mkdtemp(tmpl);
        if (!dir)
            abort();
        setenv("PHONE_ROOT", dir, 1);
        links_test_root_owner() = getpid();
        links_test_root_dir() = dir;
        atexit(links_test_root_remove);
        return std::string(dir);
    }();
    return root;
}

struct sent_frame {
    uint8_t dst;
    std::vector<uint8_t> payload;
};

// Frames handed to the send path; installed with capture_start().
inline std::mutex &captured_mutex()
{
    static std::mutex m;
    return m;
}
inline std::vector<sent_frame> &captured()
{
    static std::vector<sent_frame> frames;
    return frames;
}

inline int capture_send(const void *payload, uint8_t dst, uint32_t len)
{
    std::lock_guard<std::mutex> lock(captured_mutex());
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    captured().push_back({dst, std::vector<uint8_t>(p, p + len)});
    return 0;
}

inline void capture_start()
{
    links_test_root();
    std::lock_guard<std::mutex> lock(captured_mutex());
    captured().clear();
    module_set_send_hook(capture_send);
}

inline std::vector<sent_frame> capture_take()
{
    std::lock_guard<std::mutex> lock(captured_mutex());
    std::vector<sent_frame> out;
    out.swap(captured());
    return out;
}

#endif
