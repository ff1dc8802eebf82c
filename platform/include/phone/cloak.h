/* libcloak: encryption of configuration secrets and files, and base64.
 *
 * Secrets are encrypted with AES-256-GCM under a device key read from the key file named by
 * PHONE_CLOAK_KEY_FILE (default /etc/cloak/device.key through the run root); the file is
 * created with mode 0600 and a random key when absent. An encrypted parameter is the base64
 * text of nonce | ciphertext | tag. */
#ifndef PHONE_CLOAK_H
#define PHONE_CLOAK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes (negative); getCryptoAPIError gives their texts. */
#define CLOAK_OK 0
#define CLOAK_ERR_ARGS -1
#define CLOAK_ERR_KEY -2
#define CLOAK_ERR_SPACE -3
#define CLOAK_ERR_FORMAT -4
#define CLOAK_ERR_AUTH -5
#define CLOAK_ERR_IO -6
#define CLOAK_ERR_CRYPTO -7

/* Encrypt / decrypt the zero-terminated text in buf (capacity cap) in place.
 * mode is accepted for the callers' sake (0 or 1) and does not change the result.
 * Return 0 or a CLOAK_ERR_* code (buf unchanged on error). */
int encryptConfigurationParameter(int mode, char *buf, size_t cap);
int decryptConfigurationParameter(int mode, char *buf, size_t cap);

/* Text of a result code (static). */
const char *getCryptoAPIError(int code);

/* Encrypt / decrypt a whole file to another path. Return 0 or a CLOAK_ERR_* code. */
int encryptFile(const char *in_path, const char *out_path);
int decryptFile(const char *in_path, const char *out_path);

/* Standard base64 with padding. base64Encode writes a terminated text and returns its
 * length, or -1 when out is too small. */
int base64Encode(const unsigned char *in, size_t in_len, char *out, size_t out_cap);
/* Decodes a base64 text to a terminated text (fails on an embedded NUL): length or -1. */
int base64Decode(const char *in, char *out, size_t out_cap);
/* Decodes a base64 text to bytes: the byte count, or -1 for bad input or too small out. */
int base64DecodeRaw(const char *in, unsigned char *out, size_t out_cap);

#ifdef __cplusplus
}
#endif

#endif
