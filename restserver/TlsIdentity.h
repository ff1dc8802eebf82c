// The certificate and private key the HTTPS server presents, replaceable while it runs: every
// new handshake takes the identity current at that moment.
#pragma once

#include <mutex>
#include <string>

#include <openssl/ssl.h>

namespace Verano {

class TlsIdentity {
public:
    TlsIdentity() = default;
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity &) = delete;
    TlsIdentity &operator=(const TlsIdentity &) = delete;

    // Loads certificate (with any chain after it) and key from PEM text or a file. The
    // current identity is replaced only when the new pair has loaded and matches.
    bool loadPem(const std::string &pem);
    bool loadFile(const std::string &path);
    bool loaded();

    // True when pem holds a certificate and a private key that belong together.
    static bool isMatchingPair(const std::string &pem);

    // Server context set-up: TLS 1.2 or later, and the identity handed out per handshake.
    // False (no context) when nothing has been loaded.
    bool configure(SSL_CTX &context);

private:
    static int onHandshake(SSL *ssl, void *identity);

    std::mutex m_lock;  // guards the three handles
    X509 *m_certificate = nullptr;
    STACK_OF(X509) *m_chain = nullptr;
    EVP_PKEY *m_key = nullptr;
};

}  // namespace Verano
