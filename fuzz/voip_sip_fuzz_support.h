// The SIP engine's side of the SIP program's targets: the stack's home, account 0's endpoint
// and a call record per input, as the engine keeps them for a subscription or a call.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <sofia-sip/su.h>
#include <sofia-sip/su_log.h>

#include "sip/pbx_sip.h"
#include "voip_fuzz_support.h"

namespace voip_fuzz {

// The stack's own lines (a line an input-shaped answer makes every time, on standard error
// that the runs keep) formatted as the program's redirect would, then dropped.
inline void sofia_log_sink(void *, const char *fmt, va_list ap)
{
    char text[4096];
    vsnprintf(text, sizeof text, fmt, ap);
    __asm__ volatile("" : : "r"(text) : "memory");
}

// After start(): the stack context the engine would hold (no stack thread runs; answers the
// handlers give go to no handle and are dropped).
inline void start_engine()
{
    start();
    su_init();
    su_log_redirect(nullptr, sofia_log_sink, nullptr);
    sip_stack.home = static_cast<su_home_t *>(su_home_new(sizeof(su_home_t)));
    su_home_threadsafe(sip_stack.home);
    sip_stack.name = "sip";
    sip_stack.task = &sip_task();
    for (int i = 0; i < SIP_ACCOUNTS; i++)
        sip_stack.endpoints[i].index = static_cast<uint8_t>(i);
}

// A call record of account 0, destroyed with this object.
class Call {
public:
    explicit Call(uint32_t flags) : m_call(sip_call_create(&sip_stack.endpoints[0], CALL_NO_MEDIA, 0))
    {
        if (!m_call)
            abort();
        m_call->flags |= flags;
    }
    ~Call() { self_call_destroy(m_call); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    sip_call *get() const { return m_call; }

private:
    sip_call *m_call;
};

// The head of a NOTIFY from the server to account 0's number.
inline std::string notify_head(const char *event)
{
    return std::string("NOTIFY sip:") + accounts[0].Number +
           "@127.0.0.1:5060 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK1\r\n"
           "From: <sip:2001@127.0.0.2>;tag=f1\r\nTo: <sip:" +
           accounts[0].Number +
           "@127.0.0.2>;tag=t1\r\n"
           "Call-ID: fuzz-1\r\nCSeq: 2 NOTIFY\r\nEvent: " +
           event + "\r\nSubscription-State: active;expires=3600\r\n";
}

}  // namespace voip_fuzz
