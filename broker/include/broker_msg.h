/* The broker frame: the wire format of every message on the bus. */
#ifndef BROKER_MSG_H
#define BROKER_MSG_H

#include <stdint.h>

#define BROKER_MAGIC0 0xDE
#define BROKER_MAGIC1 0x6F
#define BROKER_HEADER_LEN 12
#define BROKER_GROUP_BIT 0x80 /* dst with this bit set names a group */

/* Header fields are in native byte order (little-endian on the device). */
typedef struct __attribute__((packed)) broker_msg {
    uint8_t magic[2]; /* 0xDE 0x6F */
    uint8_t src;      /* sender: 0 broker, 1-15 modules */
    uint8_t dst;      /* 0 broker, 1-15 module, 0x80-0xFF group */
    uint32_t len;     /* payload bytes; payload[0] is the command id */
    uint32_t seq;     /* chosen by the sender, passed through unchanged */
    uint8_t payload[];
} broker_msg;

#ifdef __cplusplus
static_assert(sizeof(broker_msg) == BROKER_HEADER_LEN, "broker header is 12 bytes");
#else
_Static_assert(sizeof(broker_msg) == BROKER_HEADER_LEN, "broker header is 12 bytes");
#endif

enum broker_module_id {
    MODULE_BROKER = 0,
    MODULE_CONFIG = 1,
    MODULE_BRIMBLE = 2,
    MODULE_OSTLER = 3,
    MODULE_NETWORK = 4,
    MODULE_VOIP = 5,
    MODULE_PHONE = 6,
    MODULE_MEDIA = 7,
    MODULE_CALDER = 8,
    MODULE_CLI = 9,
    MODULE_TOLLIVER = 10,
    MODULE_TR069 = 11,
    MODULE_FERROW = 12,
    MODULE_PELLAM = 13,
    MODULE_CONTROL = 14,
    MODULE_VERANO = 15,
    MODULE_COUNT = 16
};

/* The broker's own commands. */
enum broker_cmd {
    eGroupRegister = 0,
    eGroupUnregister = 1,
    eBrokerError = 9,
    eGroupRegisterAck = 111
};

/* Error notice codes (payload {9, code, argument}). */
enum broker_error_code {
    BROKER_ERR_UNKNOWN_GROUP = 0xFC,
    BROKER_ERR_UNKNOWN_DST = 0xFD,
    BROKER_ERR_BAD_HEADER = 0xFF
};

#endif
