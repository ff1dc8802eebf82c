/* CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), as U-Boot checks its environment. */
#ifndef KESTLE_CRC32_H
#define KESTLE_CRC32_H

#include <stddef.h>
#include <stdint.h>

/* The checksum of len bytes: initial value 0xFFFFFFFF, final inversion. */
uint32_t crc32_ieee(const uint8_t *data, size_t len);

#endif
