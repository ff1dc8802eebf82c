// Whole-file encryption: magic | nonce | ciphertext | tag, written through a temporary
// file that replaces the output only once everything (and, on decryption, the tag) is good.
#include "cloak_internal.h"

#include "phone/cloak.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Encrypts or decrypts a whole regular file with AES-256-GCM, streaming it in chunks so that
// memory use does not grow with the file. Both public calls go through process_file, which loads
// the key, opens the input, and hands both descriptors to encrypt_fd or decrypt_fd. Output
// collects in a temporary file, and commit renames it over the target after success; on any
// earlier return the destructor removes it. The magic is also fed to the cipher as authenticated
// data, so both directions must pass the same bytes.
const unsigned char k_magic[8] = {'C', 'L', 'O', 'A', 'K', 'F', '1', '\0'};
const size_t k_chunk = 64 * 1024;

// Loops because read may return fewer bytes than asked. End of file before n bytes counts as
// failure, so an input that shrinks during the run gives an I/O error.
int read_full(int fd, unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return 0;
}

int write_full(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return 0;
}

// The output in progress: a temporary file beside the target, removed unless committed.
struct pending_output {
    std::string target;
    std::string tmp;
    int fd = -1;

    int open(const char *path)
    {
        target = path;
        // The temporary file sits in the target's directory, hence on the same file system, which
        // rename needs to replace the target in one step.
        tmp = target + ".XXXXXX";
        fd = mkstemp(&tmp[0]);
        return fd < 0 ? -1 : 0;
    }
    int commit()
    {
        // Data is flushed before the rename, so that the target's name does not come to stand for
        // contents that failed to reach the disk.
        int rc = fsync(fd) == 0 ? 0 : -1;
        if (close(fd) != 0)
            rc = -1;
        fd = -1;
        if (rc == 0 && rename(tmp.c_str(), target.c_str()) != 0)
            rc = -1;
        if (rc != 0)
            unlink(tmp.c_str());
        // An empty name tells the destructor that nothing is left to unlink; after a successful
        // rename the file belongs to the target.
        tmp.clear();
        return rc;
    }
    ~pending_output()
    {
        if (fd >= 0)
            close(fd);
        if (!tmp.empty())
            unlink(tmp.c_str());
    }
};

// Frees the context on every return path. The constructor can leave ctx null, so users test it
// before the first cipher call.
struct cipher_ctx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~cipher_ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// Runs the cipher over len bytes of in_fd into out_fd.
int crypt_stream(EVP_CIPHER_CTX *ctx, bool enc, int in_fd, int out_fd, off_t len)
{
    std::vector<unsigned char> in(k_chunk), out(k_chunk + 16);
    while (len > 0) {
        // A length of 150000 is handled as 65536, 65536 and 18928 bytes; a length of 0 skips the
        // loop and succeeds.
        size_t n = len > static_cast<off_t>(k_chunk) ? k_chunk : static_cast<size_t>(len);
        if (read_full(in_fd, in.data(), n) != 0)
            return CLOAK_ERR_IO;
        int outl = 0;
        int ok = enc ? EVP_EncryptUpdate(ctx, out.data(), &outl, in.data(), static_cast<int>(n))
                     : EVP_DecryptUpdate(ctx, out.data(), &outl, in.data(), static_cast<int>(n));
        if (ok != 1)
            return CLOAK_ERR_CRYPTO;
        if (write_full(out_fd, out.data(), static_cast<size_t>(outl)) != 0)
            return CLOAK_ERR_IO;
        len -= static_cast<off_t>(n);
    }
    cloak_wipe(out.data(), out.size());
    return CLOAK_OK;
}

int open_input(const char *path, off_t *size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The size is taken from the open descriptor, so it describes the very file that will be read.
    // Regular files are required because the callers work out the ciphertext length from it.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

int encrypt_fd(const unsigned char *key, int in_fd, off_t size, int out_fd)
{
    unsigned char nonce[CLOAK_NONCE_LEN], tag[CLOAK_TAG_LEN];
    // GCM breaks down if a nonce repeats under one key, so each file gets a fresh random one,
    // stored in clear behind the magic.
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return CLOAK_ERR_CRYPTO;
    cipher_ctx c;
    int n = 0;
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &n, k_magic, sizeof k_magic) != 1)
        return CLOAK_ERR_CRYPTO;
    if (write_full(out_fd, k_magic, sizeof k_magic) != 0 || write_full(out_fd, nonce, sizeof nonce) != 0)
        return CLOAK_ERR_IO;
    int rc = crypt_stream(c.ctx, true, in_fd, out_fd, size);
    if (rc != CLOAK_OK)
        return rc;
    unsigned char fin[16];
    // The tag exists only after the final call, so this order matters. GCM has no padding to
    // flush, so fin receives no bytes and is not written out.
    if (EVP_EncryptFinal_ex(c.ctx, fin, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, CLOAK_TAG_LEN, tag) != 1)
        return CLOAK_ERR_CRYPTO;
    return write_full(out_fd, tag, sizeof tag) == 0 ? CLOAK_OK : CLOAK_ERR_IO;
}

int decrypt_fd(const unsigned char *key, int in_fd, off_t size, int out_fd)
{
    const off_t overhead = sizeof k_magic + CLOAK_NONCE_LEN + CLOAK_TAG_LEN;
    // A size equal to the overhead is valid: it is the encrypted form of an empty file.
    if (size < overhead)
        return CLOAK_ERR_FORMAT;
    unsigned char magic[sizeof k_magic], nonce[CLOAK_NONCE_LEN], tag[CLOAK_TAG_LEN];
    if (read_full(in_fd, magic, sizeof magic) != 0 || read_full(in_fd, nonce, sizeof nonce) != 0)
        return CLOAK_ERR_IO;
    if (memcmp(magic, k_magic, sizeof magic) != 0)
        return CLOAK_ERR_FORMAT;
    cipher_ctx c;
    int n = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &n, k_magic, sizeof k_magic) != 1)
        return CLOAK_ERR_CRYPTO;
    // Plaintext reaches the temporary file before the tag has been checked. It must therefore stay
    // uncommitted until EVP_DecryptFinal_ex succeeds.
    int rc = crypt_stream(c.ctx, false, in_fd, out_fd, size - overhead);
    if (rc != CLOAK_OK)
        return rc;
    // The stream stopped right behind the ciphertext, so the descriptor now stands at the tag.
    if (read_full(in_fd, tag, sizeof tag) != 0)
        return CLOAK_ERR_IO;
    unsigned char fin[16];
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, CLOAK_TAG_LEN, tag) != 1)
        return CLOAK_ERR_CRYPTO;
    // The final call compares the tag, so a wrong key or changed bytes show up here and not during
    // the stream.
    return EVP_DecryptFinal_ex(c.ctx, fin, &n) == 1 ? CLOAK_OK : CLOAK_ERR_AUTH;
}

int process_file(const char *in_path, const char *out_path, bool enc)
{
    if (!in_path || !out_path || !*in_path || !*out_path)
        return CLOAK_ERR_ARGS;
    unsigned char key[CLOAK_KEY_LEN];
    int rc = cloak_load_key(key);
    if (rc != CLOAK_OK)
        return rc;
    off_t size = 0;
    // The input is opened before the output is replaced, so both paths may name the same file: the
    // descriptor keeps reading the old contents.
    int in_fd = open_input(in_path, &size);
    if (in_fd < 0) {
        cloak_wipe(key, sizeof key);
        return CLOAK_ERR_IO;
    }
    pending_output out;
    if (out.open(out_path) != 0)
        rc = CLOAK_ERR_IO;
    else
        rc = enc ? encrypt_fd(key, in_fd, size, out.fd) : decrypt_fd(key, in_fd, size, out.fd);
    // The key is wiped whether or not the work succeeded; commit no longer needs it.
    cloak_wipe(key, sizeof key);
    close(in_fd);
    if (rc == CLOAK_OK && out.commit() != 0)
        rc = CLOAK_ERR_IO;
    return rc;
}

}  // namespace

extern "C" int encryptFile(const char *in_path, const char *out_path)
{
    return process_file(in_path, out_path, true);
}

extern "C" int decryptFile(const char *in_path, const char *out_path)
{
    return process_file(in_path, out_path, false);
}
