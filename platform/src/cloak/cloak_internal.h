/* libcloak internals shared by its files. */
#ifndef CLOAK_INTERNAL_H
#define CLOAK_INTERNAL_H

#include <stddef.h>

#define CLOAK_KEY_LEN 32
#define CLOAK_NONCE_LEN 12
#define CLOAK_TAG_LEN 16

/* Reads the device key into key, creating the key file when it does not exist yet.
 * Returns CLOAK_OK or CLOAK_ERR_KEY. */
int cloak_load_key(unsigned char key[CLOAK_KEY_LEN]);

/* Wipes a buffer in a way the compiler keeps. */
void cloak_wipe(void *p, size_t n);

#endif
