// The upload's certificate check, in-process with OpenSSL: nothing reaches the control tool
// (and the openssl it runs for every listing) that is not a certificate.
#include "CertificateCheck.h"

#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace Verano {

namespace {
struct Block {
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;

    ~Block()
    {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};

// The block names openssl reads as a certificate.
bool isCertificate(const char *name)
{
    return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
           std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// The block's bytes are exactly one certificate.
bool wholeCertificate(const Block &block)
{
    const unsigned char *p = block.data;
    X509 *certificate = std::strcmp(block.name, PEM_STRING_X509_TRUSTED) == 0
                            ? d2i_X509_AUX(nullptr, &p, block.length)
                            : d2i_X509(nullptr, &p, block.length);
    const bool whole = certificate && p == block.data + block.length;
    X509_free(certificate);
    return whole;
}

// -1: no PEM block at all; 0: a block that is broken or no certificate among them; 1: good.
int checkPem(const std::string &content)
{
    BIO *bio = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    if (!bio)
        return 0;
    int blocks = 0, certificates = 0;
    bool broken = false;
    for (;;) {
        Block block;
        if (!PEM_read_bio(bio, &block.name, &block.header, &block.data, &block.length)) {
            // The end of the text reads as "no start line"; anything else is a broken block.
            const unsigned long error = ERR_peek_last_error();
            broken = ERR_GET_LIB(error) != ERR_LIB_PEM || ERR_GET_REASON(error) != PEM_R_NO_START_LINE;
            break;
        }
        ++blocks;
        if (isCertificate(block.name)) {
            if (!wholeCertificate(block)) {
                broken = true;
                break;
            }
            ++certificates;
        }
    }
    BIO_free(bio);
    if (broken)
        return 0;
    if (blocks == 0)
        return -1;
    return certificates > 0 ? 1 : 0;
}

bool derAsPem(const std::string &content, std::string &pem)
{
    const auto *start = reinterpret_cast<const unsigned char *>(content.data());
    const unsigned char *p = start;
    X509 *certificate = d2i_X509(nullptr, &p, static_cast<long>(content.size()));
    bool done = false;
    if (certificate && p == start + content.size()) {
        BIO *bio = BIO_new(BIO_s_mem());
        if (bio && PEM_write_bio_X509(bio, certificate) == 1) {
            char *text = nullptr;
            const long size = BIO_get_mem_data(bio, &text);
            pem.assign(text, static_cast<size_t>(size));
            done = true;
        }
        BIO_free(bio);
    }
    X509_free(certificate);
    return done;
}
}  // namespace

bool checkCertificate(const std::string &content, std::string &stored)
{
    if (content.empty() || content.size() > INT_MAX)
        return false;
    ERR_clear_error();
    const int pem = checkPem(content);
    bool good = pem == 1;
    if (good)
        stored = content;
    else if (pem < 0)
        good = derAsPem(content, stored);
    ERR_clear_error();
    return good;
}

}  // namespace Verano
