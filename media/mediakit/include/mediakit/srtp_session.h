// SRTP/SRTCP protection of one stream's packets (SDES keys, libsrtp2).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct srtp_ctx_t_;

namespace mediakit {

class SrtpSession {
public:
    // Bytes a buffer must have free after the packet for protectRtp()/protectRtcp().
    static constexpr int kMaxOverhead = 160;

    enum class Result { Ok, AuthFailed, Replay, Malformed };

    // Suites: "AES_CM_128_HMAC_SHA1_80" and "AES_CM_128_HMAC_SHA1_32" (case-insensitive).
    static bool isSuiteSupported(const std::string &suite);

    // Keys are the SDP inline key texts: base64 of the master key followed by the master
    // salt (30 bytes for the suites above), with or without the "inline:" prefix and a
    // "|lifetime" suffix; a key with an MKI is refused. Returns nullptr and sets *error for
    // an unknown suite, a key that is not base64 or has the wrong length. The error text
    // never holds key material.
    static std::unique_ptr<SrtpSession> create(const std::string &suite, const std::string &txKey,
                                               const std::string &rxKey, std::string *error);
    ~SrtpSession();
    SrtpSession(const SrtpSession &) = delete;
    SrtpSession &operator=(const SrtpSession &) = delete;

    // Protect in place; *len grows by the authentication tag (and the SRTCP index).
    // capacity is the buffer size. Thread-safe (outbound state under its own lock).
    bool protectRtp(uint8_t *packet, int *len, int capacity);
    bool protectRtcp(uint8_t *packet, int *len, int capacity);
    // Check and decrypt in place; *len shrinks to the plain packet. Thread-safe (inbound lock).
    Result unprotectRtp(uint8_t *packet, int *len);
    Result unprotectRtcp(uint8_t *packet, int *len);

    const std::string &suite() const { return m_suite; }

private:
    SrtpSession() = default;

    std::string m_suite;
    std::mutex m_txMutex;  // guards m_tx
    srtp_ctx_t_ *m_tx = nullptr;
    std::mutex m_rxMutex;  // guards m_rx
    srtp_ctx_t_ *m_rx = nullptr;
};

}  // namespace mediakit
