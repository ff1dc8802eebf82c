// MD5 digests through OpenSSL.
#include "Digest.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>

namespace Pellam {

namespace {
// Lets unique_ptr release the OpenSSL context on each early return of md5Of.
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Feeds chunks from next(buffer, size) -> bytes (0 at the end, -1 on error).
template <typename Next>
std::string md5Of(Next next)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // OpenSSL can refuse MD5, for example under a FIPS policy; the caller then gets an empty
    // string, as for a read error.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return {};
    unsigned char buffer[8192];
    for (;;) {
        long n = next(buffer, sizeof(buffer));
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: the byte 0xAF becomes "af", and the 16 bytes of an MD5 become 32
        // digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
}  // namespace

std::string md5OfText(const std::string &text)
{
    // Kept outside the callback so that it survives between calls: 10000 bytes are fed as 8192,
    // then 1808, then 0, which ends the loop. An empty text still yields 32 digits, unlike a
    // failure.
    size_t offset = 0;
    return md5Of([&](unsigned char *buffer, size_t size) -> long {
        size_t n = std::min(size, text.size() - offset);
        std::copy(text.begin() + offset, text.begin() + offset + n, buffer);
        offset += n;
        return static_cast<long>(n);
    });
}

std::string md5OfFile(const std::string &path)
{
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {};
    return md5Of([&](unsigned char *buffer, size_t size) -> long {
        size_t n = std::fread(buffer, 1, size, file.get());
        // fread returns 0 both at the end and on an error, and only ferror tells them apart.
        // Without it a file that broke off would get the digest of its readable part.
        return n == 0 && std::ferror(file.get()) ? -1 : static_cast<long>(n);
    });
}

}  // namespace Pellam
