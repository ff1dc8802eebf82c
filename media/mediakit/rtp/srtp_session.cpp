// SRTP session on libsrtp2.
#include "mediakit/srtp_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <srtp2/srtp.h>

#include "base64.h"

// Encrypts and authenticates RTP and RTCP packets in place with two libsrtp contexts, one for
// sending and one for receiving. The factory looks up the suite, decodes both keys and builds both
// contexts, so a session it hands out always has the pair. After that the protect calls share the
// outbound context under one mutex and the unprotect calls share the inbound one under another, so
// sending and receiving do not block each other. Library status becomes a bool on send and a small
// result code on receive.
static_assert(mediakit::SrtpSession::kMaxOverhead >= SRTP_MAX_TRAILER_LEN + 4,
              "SRTCP needs the trailer and its index");

namespace mediakit {
namespace {

struct SuiteInfo {
    const char *name;
    void (*setRtpPolicy)(srtp_crypto_policy_t *);
    // 16 bytes of AES-128 key plus 14 of salt, which is 40 characters of base64.
    int keyLength;  // master key + master salt
};

// SRTCP keeps the 80-bit tag with either suite (RFC 4568).
const SuiteInfo kSuites[] = {
    {"AES_CM_128_HMAC_SHA1_80", srtp_crypto_policy_set_rtp_default, 30},
    {"AES_CM_128_HMAC_SHA1_32", srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32, 30},
};

const SuiteInfo *findSuite(const std::string &name)
{
    for (const SuiteInfo &s : kSuites) {
        // Only the caller's text is upper-cased, so the table names must be upper case. The size
        // test comes first because std::equal reads name.size() characters from s.name.
        if (name.size() == std::strlen(s.name) &&
            std::equal(name.begin(), name.end(), s.name,
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return &s;
    }
    return nullptr;
}

bool initLibrary()
{
    // The static runs srtp_init once, even with concurrent callers, and a failure is remembered
    // for later calls.
    static const bool ok = srtp_init() == srtp_err_status_ok;
    return ok;
}

// Key bytes of an inline key text; false for bad base64 or an MKI.
bool decodeKey(const std::string &text, std::vector<uint8_t> *key)
{
    std::string body = text;
    const std::string prefix = "inline:";
    if (body.compare(0, prefix.size(), prefix) == 0)
        body.erase(0, prefix.size());
    size_t bar = body.find('|');
    if (bar != std::string::npos) {
        std::string params = body.substr(bar + 1);
        body.erase(bar);
        // KEY|2^20|1:4 is refused for the colon in its MKI part, while KEY|2^20 passes and its
        // lifetime is dropped.
        if (params.find(':') != std::string::npos)
            return false;
    }
    return base64Decode(body, key);
}


}  // namespace

bool SrtpSession::isSuiteSupported(const std::string &suite)
{
    return findSuite(suite) != nullptr;
}

std::unique_ptr<SrtpSession> SrtpSession::create(const std::string &suite, const std::string &txKey,
                                                 const std::string &rxKey, std::string *error)
{
    auto fail = [error](const char *text) {
        if (error)
            *error = text;
        return nullptr;
    };
    const SuiteInfo *info = findSuite(suite);
    if (!info)
        return fail("unsupported SRTP crypto suite");
    if (!initLibrary())
        return fail("SRTP library initialisation failed");

    std::vector<uint8_t> tx;
    std::vector<uint8_t> rx;
    bool txOk = decodeKey(txKey, &tx);
    bool rxOk = decodeKey(rxKey, &rx);
    // From here on failures fall through instead of returning, so that both key buffers are wiped
    // at the end.
    std::unique_ptr<SrtpSession> session;
    if (!txOk || !rxOk) {
        fail(!txOk ? "SRTP transmit key is not valid base64" : "SRTP receive key is not valid base64");
    } else if (static_cast<int>(tx.size()) != info->keyLength || static_cast<int>(rx.size()) != info->keyLength) {
        fail(static_cast<int>(tx.size()) != info->keyLength ? "SRTP transmit key has the wrong length"
                                                            : "SRTP receive key has the wrong length");
    } else {
        session.reset(new SrtpSession());
        session->m_suite = info->name;
        srtp_policy_t policy;
        // Zero ends the policy list and selects the library's default replay window.
        std::memset(&policy, 0, sizeof(policy));
        info->setRtpPolicy(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
        policy.ssrc.type = ssrc_any_outbound;
        policy.key = tx.data();
        if (srtp_create(&session->m_tx, &policy) != srtp_err_status_ok) {
            session->m_tx = nullptr;
            session.reset();
            fail("SRTP outbound context could not be created");
        } else {
            // Only direction and key change; the crypto settings are reused.
            policy.ssrc.type = ssrc_any_inbound;
            policy.key = rx.data();
            if (srtp_create(&session->m_rx, &policy) != srtp_err_status_ok) {
                // The reset also frees the outbound context already made, through the destructor,
                // which skips null handles.
                session->m_rx = nullptr;
                session.reset();
                fail("SRTP inbound context could not be created");
            }
        }
    }
    OPENSSL_cleanse(tx.data(), tx.size());
    OPENSSL_cleanse(rx.data(), rx.size());
    return session;
}

SrtpSession::~SrtpSession()
{
    if (m_tx)
        srtp_dealloc(m_tx);
    if (m_rx)
        srtp_dealloc(m_rx);
}

bool SrtpSession::protectRtp(uint8_t *packet, int *len, int capacity)
{
    // The tag is appended in the caller's buffer and *len grows with it: under the 80-bit suite a
    // 172-byte packet becomes 182.
    if (*len < 12 || capacity - *len < kMaxOverhead)
        return false;
    std::lock_guard<std::mutex> lock(m_txMutex);
    return srtp_protect(m_tx, packet, len) == srtp_err_status_ok;
}

bool SrtpSession::protectRtcp(uint8_t *packet, int *len, int capacity)
{
    // SRTCP appends a 4-byte index as well as the 10-byte tag, 14 bytes together.
    if (*len < 8 || capacity - *len < kMaxOverhead)
        return false;
    std::lock_guard<std::mutex> lock(m_txMutex);
    return srtp_protect_rtcp(m_tx, packet, len) == srtp_err_status_ok;
}

namespace {
SrtpSession::Result toResult(srtp_err_status_t status)
{
    switch (status) {
    case srtp_err_status_ok:
        return SrtpSession::Result::Ok;
    case srtp_err_status_auth_fail:
        return SrtpSession::Result::AuthFailed;
    case srtp_err_status_replay_fail:
    // Too old for the replay window, so the library cannot tell whether it was seen before.
    case srtp_err_status_replay_old:
        return SrtpSession::Result::Replay;
    default:
        return SrtpSession::Result::Malformed;
    }
}
}  // namespace

SrtpSession::Result SrtpSession::unprotectRtp(uint8_t *packet, int *len)
{
    if (*len < 12)
        return Result::Malformed;
    std::lock_guard<std::mutex> lock(m_rxMutex);
    return toResult(srtp_unprotect(m_rx, packet, len));
}

SrtpSession::Result SrtpSession::unprotectRtcp(uint8_t *packet, int *len)
{
    if (*len < 8)
        return Result::Malformed;
    std::lock_guard<std::mutex> lock(m_rxMutex);
    return toResult(srtp_unprotect_rtcp(m_rx, packet, len));
}

}  // namespace mediakit
