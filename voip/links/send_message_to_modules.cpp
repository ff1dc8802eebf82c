/* Commands to the media engine, the network daemon and the auto-provisioning program. */
#include "links/send_message_to_modules.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "database/database.h"
#include "phone/parley.h"
#include "core/voip_log.h"

// Builds the byte payloads for three other programs and reads the network daemon's status answer.
// A sender zeroes a buffer, puts the command id in byte 0, lays its fields after it and hands the
// result to module_msg_send, which picks the test hook or MsgSend. The RTP commands name a call by
// decimal text, while the conference command carries binary ids. The hook is the one piece of
// state kept between calls.
#define LOG_SRC "send_message_to_modules"

/* Read by every sending thread; set by tests only, before they send. */
static std::atomic<module_send_fn> send_hook{nullptr};

void ipc_put_u16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void ipc_put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint16_t ipc_get_u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t ipc_get_u32(const uint8_t *p)
{
    // Each byte is widened before its shift: p[3] << 24 on a plain int would run into the sign bit
    // for values from 0x80.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void ipc_put_text(uint8_t *field, size_t size, const char *text)
{
    memset(field, 0, size);
    if (!text || size == 0)
        return;
    // The limit of size - 1 keeps the last byte zero, so the field stays terminated. A size of 0
    // has to leave earlier, or the subtraction would wrap.
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
}

void module_set_send_hook(module_send_fn fn)
{
    send_hook.store(fn);
}

int module_msg_send(const void *payload, uint8_t dst, uint32_t len)
{
    // Loaded once, so the test and the call see the same pointer.
    module_send_fn fn = send_hook.load();
    if (fn)
        return fn(payload, dst, len);
    return MsgSend(payload, dst, len);
}

/* The call id as decimal text after the command byte; returns the characters written. */
static int put_call_id_text(uint8_t *buf, size_t size, uint32_t call_id)
{
    // A 32-bit id has at most 10 digits, so any size from 12 up holds command byte, digits and
    // terminator uncut.
    return snprintf((char *)buf + 1, size - 1, "%u", call_id);
}

int sendStartRTP(const rtp_params *media, uint32_t hold_state)
{
    if (!media)
        return -1;
    if ((!media->send && !media->receive) || hold_state == 1 || hold_state == 2) {
        sendStopRTP(media->call_id);
        return 0;
    }
    // The message names only the call, so its parameters must be in the row before it goes out.
    if (sql_update_rtp_param(media) != 0)
        return -1;
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eStartRTP;
    int digits = put_call_id_text(buf, sizeof buf, media->call_id);
    // Adds the command byte and the terminator: call 42 gives 2 digits and a length of 4.
    module_msg_send(buf, MODULE_MEDIA, (uint32_t)digits + 2);
    return 0;
}

void sendStopRTP(uint32_t call_id)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eStopRTP;
    put_call_id_text(buf, 15, call_id);
    // Fixed length, unlike eStartRTP; the bytes after the digits are zero.
    module_msg_send(buf, MODULE_MEDIA, 15);
}

void sendPlayTone(int tone)
{
    if (tone == 5 || tone == -1)
        return;
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = ePlayTone;
    buf[1] = (uint8_t)tone;
    module_msg_send(buf, MODULE_MEDIA, 3);
}

void sendPlayDTMF(int digit)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = ePlayDTMF;
    buf[1] = (uint8_t)digit;
    module_msg_send(buf, MODULE_MEDIA, 3);
}

void sendStopTone(void)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eStopTone;
    module_msg_send(buf, MODULE_MEDIA, 2);
}

void sendLocalConference(int subcmd, uint32_t first_call_id, uint32_t second_call_id, uint8_t flag)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eLocalConference;
    buf[1] = (uint8_t)subcmd;
    if (subcmd >= 0 && subcmd <= 2) {
        ipc_put_u32(buf + 2, first_call_id);
        ipc_put_u32(buf + 6, second_call_id);
        if (subcmd == 2)
            buf[10] = flag;
    }
    // The length is 16 for every subcmd; bytes not filled above go out as zero.
    module_msg_send(buf, MODULE_MEDIA, 16);
}

void sendGetNetworkConnectionStatus(void)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eGetNetworkConnectionStatus;
    module_msg_send(buf, MODULE_NETWORK, 2);
}

int parse_network_connection_status(const uint8_t *payload, uint32_t len,
                                    network_connection_status *out)
{
    // 41 is the command byte, 32 bytes of interface name and two 4-byte integers.
    if (!payload || !out || len < 41 || payload[0] != eNetworkConnectionStatus)
        return -1;
    memcpy(out->iface, payload + 1, 32);
    out->iface[31] = '\0';
    out->status = (int32_t)ipc_get_u32(payload + 33);
    out->link = (int32_t)ipc_get_u32(payload + 37);
    return 0;
}

void sendCheckSync(int config_flag, int firmware_flag, int update_flag)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eCheckSync;
    buf[1] = (uint8_t)config_flag;
    buf[2] = (uint8_t)firmware_flag;
    buf[3] = (uint8_t)update_flag;
    module_msg_send(buf, MODULE_PELLAM, 5);
}
