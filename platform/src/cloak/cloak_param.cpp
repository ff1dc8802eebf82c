// Encryption of single configuration parameters: base64(nonce | ciphertext | tag).
#include "cloak_internal.h"

#include "phone/cloak.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string.h>

#include <vector>

namespace {

// Binds a parameter's ciphertext to its use, so it cannot be passed off as a file.
const unsigned char k_param_aad[] = "cloak-param-1";

// Lays out the sealed parameter in place: 12-byte nonce, len bytes of ciphertext, 16-byte tag. The
// caller must supply len + 28 bytes at out, and gcm_open reads the same layout back.
int gcm_seal(const unsigned char *key, const unsigned char *plain, size_t len, unsigned char *out)
{
    unsigned char *nonce = out;
    unsigned char *ct = out + CLOAK_NONCE_LEN;
    unsigned char *tag = ct + len;
    // The nonce must be fresh for each call because the same device key seals them all; repeating
    // a nonce under one GCM key breaks both secrecy and authentication.
    if (RAND_bytes(nonce, CLOAK_NONCE_LEN) != 1)
        return CLOAK_ERR_CRYPTO;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return CLOAK_ERR_CRYPTO;
    int n = 0;
    // The first update has a null output, which feeds the label in as authenticated data; it has
    // to come before the text. The tag can be fetched once the final call has run.
    int ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
             EVP_EncryptUpdate(ctx, nullptr, &n, k_param_aad, sizeof k_param_aad - 1) == 1 &&
             EVP_EncryptUpdate(ctx, ct, &n, plain, static_cast<int>(len)) == 1 &&
             EVP_EncryptFinal_ex(ctx, ct + n, &n) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, CLOAK_TAG_LEN, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? CLOAK_OK : CLOAK_ERR_CRYPTO;
}

// Needs in_len of at least 28, otherwise the length subtraction wraps around;
// decryptConfigurationParameter checks this first.
int gcm_open(const unsigned char *key, const unsigned char *in, size_t in_len, unsigned char *plain)
{
    const unsigned char *nonce = in;
    const unsigned char *ct = in + CLOAK_NONCE_LEN;
    size_t len = in_len - CLOAK_NONCE_LEN - CLOAK_TAG_LEN;
    unsigned char tag[CLOAK_TAG_LEN];
    memcpy(tag, ct + len, CLOAK_TAG_LEN);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return CLOAK_ERR_CRYPTO;
    int n = 0;
    int rc = CLOAK_ERR_CRYPTO;
    // The tag is set before the final call, which does the comparison. Until that succeeds, plain
    // holds unauthenticated bytes, so callers may use it on CLOAK_OK only. A mismatch gives
    // CLOAK_ERR_AUTH, while setup failures keep CLOAK_ERR_CRYPTO.
    if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &n, k_param_aad, sizeof k_param_aad - 1) == 1 &&
        EVP_DecryptUpdate(ctx, plain, &n, ct, static_cast<int>(len)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, CLOAK_TAG_LEN, tag) == 1)
        rc = EVP_DecryptFinal_ex(ctx, plain + n, &n) == 1 ? CLOAK_OK : CLOAK_ERR_AUTH;
    EVP_CIPHER_CTX_free(ctx);
    return rc;
}

}  // namespace

extern "C" int encryptConfigurationParameter(int mode, char *buf, size_t cap)
{
    if (!buf || cap == 0 || (mode != 0 && mode != 1))
        return CLOAK_ERR_ARGS;
    size_t len = strnlen(buf, cap);
    // No terminator was found within cap, so buf is not a C string.
    if (len == cap)
        return CLOAK_ERR_ARGS;
    size_t raw_len = CLOAK_NONCE_LEN + len + CLOAK_TAG_LEN;
    // Base64 turns every started group of 3 bytes into 4 characters, plus the terminator. A
    // 5-character value makes 33 raw bytes and needs 45 bytes of buf. Checking here leaves buf
    // untouched and the key unread.
    if ((raw_len + 2) / 3 * 4 + 1 > cap)
        return CLOAK_ERR_SPACE;
    unsigned char key[CLOAK_KEY_LEN];
    int rc = cloak_load_key(key);
    if (rc != CLOAK_OK)
        return rc;
    std::vector<unsigned char> raw(raw_len);
    rc = gcm_seal(key, reinterpret_cast<unsigned char *>(buf), len, raw.data());
    cloak_wipe(key, sizeof key);
    if (rc == CLOAK_OK && base64Encode(raw.data(), raw.size(), buf, cap) < 0)
        rc = CLOAK_ERR_SPACE;
    return rc;
}

extern "C" int decryptConfigurationParameter(int mode, char *buf, size_t cap)
{
    if (!buf || cap == 0 || (mode != 0 && mode != 1))
        return CLOAK_ERR_ARGS;
    size_t len = strnlen(buf, cap);
    if (len == cap)
        return CLOAK_ERR_ARGS;
    // An empty parameter holds no secret: it stays empty rather than failing every load.
    if (len == 0)
        return CLOAK_OK;
    // Room for the decoded bytes, with 3 spare for an incomplete last group: 44 characters reserve
    // 36 bytes and decode to at most 33.
    std::vector<unsigned char> raw(len / 4 * 3 + 3);
    int raw_len = base64DecodeRaw(buf, raw.data(), raw.size());
    // Also catches a negative result from the decoder, before the value is converted to size_t.
    if (raw_len < CLOAK_NONCE_LEN + CLOAK_TAG_LEN)
        return CLOAK_ERR_FORMAT;
    size_t plain_len = static_cast<size_t>(raw_len) - CLOAK_NONCE_LEN - CLOAK_TAG_LEN;
    if (plain_len + 1 > cap)
        return CLOAK_ERR_SPACE;
    unsigned char key[CLOAK_KEY_LEN];
    int rc = cloak_load_key(key);
    if (rc != CLOAK_OK)
        return rc;
    // The extra byte keeps the vector non-empty for an empty plaintext, so data() is not null; EVP
    // would take a null output as a request to add authenticated data.
    std::vector<unsigned char> plain(plain_len + 1);
    rc = gcm_open(key, raw.data(), static_cast<size_t>(raw_len), plain.data());
    cloak_wipe(key, sizeof key);
    // The result goes back as a C string, so an embedded NUL would silently cut the value short.
    if (rc == CLOAK_OK && memchr(plain.data(), '\0', plain_len))
        rc = CLOAK_ERR_FORMAT;
    if (rc == CLOAK_OK) {
        memcpy(buf, plain.data(), plain_len);
        buf[plain_len] = '\0';
    }
    cloak_wipe(plain.data(), plain.size());
    return rc;
}
