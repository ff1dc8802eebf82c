// The server's replaceable TLS identity.
#include "TlsIdentity.h"

#include <fstream>
#include <sstream>

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace Verano {

namespace {
// Keeps one certificate, its chain and its private key, and hands them to TLS connections at
// handshake time. PEM text is parsed into a temporary holder and swapped in under m_lock only when
// certificate and key match, so a failed load leaves the former identity in use. The context holds
// just a callback, so a later load reaches new handshakes without a new context.
struct Parsed {
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    EVP_PKEY *key = nullptr;

    ~Parsed()
    {
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
        EVP_PKEY_free(key);
    }
};

// The first certificate, the ones after it and the private key; false unless the certificate
// and key are there and match.
bool parse(const std::string &pem, Parsed &out)
{
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    out.certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    out.chain = sk_X509_new_null();
    while (X509 *next = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        sk_X509_push(out.chain, next);
    BIO_free(bio);
    // Reading the certificates used up the first BIO; a fresh one finds the key wherever it
    // stands, even before the certificate.
    bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    // An empty pass phrase: an encrypted key does not load.
    out.key = PEM_read_bio_PrivateKey(bio, nullptr, [](char *, int, int, void *) { return 0; }, nullptr);
    BIO_free(bio);
    return out.certificate && out.key && X509_check_private_key(out.certificate, out.key) == 1;
}
}  // namespace

TlsIdentity::~TlsIdentity()
{
    X509_free(m_certificate);
    sk_X509_pop_free(m_chain, X509_free);
    EVP_PKEY_free(m_key);
}

bool TlsIdentity::isMatchingPair(const std::string &pem)
{
    Parsed parsed;
    return parse(pem, parsed);
}

bool TlsIdentity::loadPem(const std::string &pem)
{
    Parsed parsed;
    if (!parse(pem, parsed))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // After the swaps parsed owns the former identity. Declared before the lock, it is destroyed
    // after it, so the old objects are freed with m_lock released.
    std::swap(m_certificate, parsed.certificate);
    std::swap(m_chain, parsed.chain);
    std::swap(m_key, parsed.key);
    return true;
}

bool TlsIdentity::loadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    return loadPem(text.str());
}

bool TlsIdentity::loaded()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_certificate && m_key;
}

bool TlsIdentity::configure(SSL_CTX &context)
{
    if (!loaded())
        return false;
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    // The context keeps a bare pointer to this object, which must outlive every handshake made
    // from it.
    SSL_CTX_set_cert_cb(&context, onHandshake, this);
    return true;
}

int TlsIdentity::onHandshake(SSL *ssl, void *argument)
{
    auto *self = static_cast<TlsIdentity *>(argument);
    std::lock_guard<std::mutex> lock(self->m_lock);
    if (!self->m_certificate || !self->m_key)
        return 0;
    // OpenSSL takes its own references, so a later swap cannot free what this connection uses;
    // returning 0 fails the handshake.
    return SSL_use_cert_and_key(ssl, self->m_certificate, self->m_key, self->m_chain, 1) == 1 ? 1 : 0;
}

}  // namespace Verano
