// Shared fixtures of the voip_links tests: a temporary run root and a capture of sent frames.
#ifndef VOIP_LINKS_TEST_UTIL_H
#define VOIP_LINKS_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "testing/RunRoot.h"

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
    phone_test::RunRoot::shared();
    std::lock_guard<std::mutex> lock(captured_mutex());
    captured().clear();
    module_set_send_hook(capture_send);
}

// What was sent so far, once the history writer has sent what it held.
inline std::vector<sent_frame> capture_take()
{
    sql_history_flush();
    std::lock_guard<std::mutex> lock(captured_mutex());
    std::vector<sent_frame> out;
    out.swap(captured());
    return out;
}

#endif
