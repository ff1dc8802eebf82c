/* Commands to the UI program. */
#include "links/send_message_to_quillon.h"

#include <stdlib.h>
#include <string.h>

#include "database/database.h"
#include "links/init_messages_for_quillon.h"
#include "phone/parley.h"
#include "links/send_message_to_modules.h"
#include "core/voip_log.h"

// Turns call, registration, message and BLF events into payloads for the UI program. A sender puts
// the command id in byte 0 and little-endian fields at fixed, unaligned offsets after it, then
// passes the bytes to send_to_quillon, the single way out. Senders that also change a call's
// database row do so before sending, so that the row is current when the message leaves. BLF
// changes can be gathered in a queue whose storage is itself the payload; sendNotifyBLFs sends it
// and empties it.
#define LOG_SRC "send_message_to_quillon"

/* Never ahead of a history row still being written: the UI reads it when a call ends. */
static void send_to_quillon(const uint8_t *buf, uint32_t len)
{
    // Callers pass stack buffers, a queue they reset or memory they free straight afterwards, so
    // buf is good only until this call returns.
    sql_history_send_ui(buf, len);
}

int blf_update_queue_count(const blf_update_queue *queue)
{
    // The count sits in bytes 2 and 3 of the payload. Read as signed, a damaged value such as
    // 0xFFFF becomes -1, which both users of the count reject by their n < 0 test.
    return (int16_t)ipc_get_u16(queue->data + 2);
}

int blf_update_queue_append(blf_update_queue *queue, uint32_t blf_id, uint8_t direction, uint8_t state)
{
    int n = blf_update_queue_count(queue);
    if (n < 0 || n >= BLF_UPDATE_QUEUE_MAX)
        return -1;
    // Entries follow the 4 header bytes, so the first starts at offset 4 and entry n at 4 + n *
    // BLF_UPDATE_ENTRY_LEN. The range check above keeps this write inside the queue's capacity.
    uint8_t *e = queue->data + 4 + BLF_UPDATE_ENTRY_LEN * n;
    ipc_put_u32(e, blf_id);
    e[4] = direction;
    e[5] = state;
    // Raised only after the entry is complete; a full queue returns -1 with the count and entries
    // unchanged.
    ipc_put_u16(queue->data + 2, (uint16_t)(n + 1));
    return 0;
}

void sendPrivacyUpdate(uint32_t call_id, const char *name, const char *user, const char *host)
{
    // Name and number are stored first, then the same values go to the UI with the host, which is
    // not stored here.
    sql_update_name((int)call_id, name);
    sql_update_number((int)call_id, user);
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    send_to_quillon(buf, (uint32_t)init_msg_change_credential(buf, call_id, name, user, host));
}

void sendNotifyRegStatus(void)
{
    uint8_t buf[2] = {eNotifyRegStatus, 0};
    send_to_quillon(buf, sizeof buf);
}

void sendCallRinging(uint32_t call_id, int no_sdp)
{
    // The row is marked before the message goes out, so a UI that looks the call up on
    // eCallRinging does not find the earlier status.
    sql_set_call_ringback((int)call_id);
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eCallRinging;
    ipc_put_u32(buf + 1, call_id);
    buf[5] = no_sdp ? 1 : 0;
    LOG_D("Send message \"eCallRinging, callId = 0x%08X\" to Quillon\n", call_id);
    send_to_quillon(buf, 6);
}

/* Commands made of the id and a call id only. */
static void send_call_id_only(uint8_t cmd, uint32_t call_id)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = cmd;
    ipc_put_u32(buf + 1, call_id);
    send_to_quillon(buf, 5);
}

void sendCallTalking(uint32_t call_id)
{
    LOG_D("Send message \"eCallTalking, callId = 0x%08X\" to Quillon\n", call_id);
    send_call_id_only(eCallTalking, call_id);
}

static void send_call_end_kind(uint8_t cmd, uint32_t call_id, int32_t history_id)
{
    // Shared by normal end and internal error, which differ only in the command byte. The history
    // id takes bytes 5 to 8, and a negative one keeps its bit pattern: -1 is sent as four 0xFF
    // bytes.
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = cmd;
    ipc_put_u32(buf + 1, call_id);
    ipc_put_u32(buf + 5, (uint32_t)history_id);
    send_to_quillon(buf, 9);
}

void sendCallEnd(uint32_t call_id, int32_t history_id)
{
    send_call_end_kind(eCallEnd, call_id, history_id);
}

void sendCallInternalError(uint32_t call_id, int32_t history_id)
{
    send_call_end_kind(eCallInternalError, call_id, history_id);
}

void sendCallInvite(int account, uint32_t call_id, int outgoing, int autoanswer_kind,
                    int32_t autoanswer_delay, int autoanswer_mute)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    // Only the exact value 1 selects the outgoing command; any other value, nonzero ones included,
    // is sent as eCallInvite.
    buf[0] = outgoing == 1 ? eCallSendInvite : eCallInvite;
    ipc_put_u32(buf + 1, call_id);
    buf[5] = (uint8_t)account;
    buf[6] = (uint8_t)autoanswer_kind;
    // The delay fills bytes 7 to 10, which puts the mute flag at 11 and makes the length 12.
    ipc_put_u32(buf + 7, (uint32_t)autoanswer_delay);
    buf[11] = (uint8_t)autoanswer_mute;
    LOG_D("Send message \"eCallInvite, account%d\" to Quillon\n", account + 1);
    send_to_quillon(buf, 12);
}

void sendCallTrying(uint32_t call_id)
{
    sql_set_call_trying((int)call_id);
    LOG_D("Send message \"eCallTrying, callId = 0x%08X\" to Quillon\n", call_id);
    send_call_id_only(eCallTrying, call_id);
}

void sendNotifyResponse(int32_t status, uint32_t call_id)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eNotifyResponse;
    // The call id comes before the status in the payload, the reverse of the parameter order.
    ipc_put_u32(buf + 1, call_id);
    ipc_put_u32(buf + 5, (uint32_t)status);
    send_to_quillon(buf, 9);
}

void sendResponseGenerateDTMF(void)
{
    uint8_t buf[1] = {eResponseGenerateDTMF};
    LOG_D("Send message \"eResponseGenerateDTMF to Quillon\n");
    send_to_quillon(buf, 1);
}

void sendReceiveSIPMessage(const char *from_user, const char *from_name, const char *to_user,
                           const char *text, size_t text_len)
{
    uint32_t len = 0;
    // The builder allocates the payload and reports its length through len. This function owns the
    // buffer: it frees it after sending, and a NULL result means nothing is sent.
    uint8_t *buf = init_msg_receive_sip_message(from_user, from_name, to_user, text, text_len, &len);
    if (!buf)
        return;
    LOG_D("Send message \"eReceiveSIPMessage\" to Quillon\n");
    send_to_quillon(buf, len);
    free(buf);
}

void sendMessageReply(uint32_t status)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    buf[0] = eSIPMessageReply;
    ipc_put_u32(buf + 1, status);
    LOG_D("Send message \"eSIPMessageReply\" to Quillon\n");
    send_to_quillon(buf, 5);
}

void sendMaxNumberOfCalls(void)
{
    uint8_t buf[1] = {eMaxNumberOfCalls};
    LOG_D("Send message \"eMaxNumberOfCalls to Quillon\n");
    send_to_quillon(buf, 1);
}

void sendNotifyVoiceMail(int account, const char *body, size_t body_len)
{
    uint8_t buf[VOIP_IPC_BUF_SIZE] = {0};
    int len = createNotifyVoiceMail(buf, account, body, body_len);
    // A negative length from the builder means there is no payload to send, so the UI hears
    // nothing.
    if (len < 0)
        return;
    send_to_quillon(buf, (uint32_t)len);
}

void sendNotifyBLF(int16_t value)
{
    uint8_t buf[3] = {eNotifyBLF, 0, 0};
    // The cast keeps the sign bits, so -1 travels as FF FF.
    ipc_put_u16(buf + 1, (uint16_t)value);
    LOG_D("Send message \"Update BLF\" to Quillon\n");
    send_to_quillon(buf, sizeof buf);
}

void sendNotifyBLFs(blf_update_queue *queue)
{
    if (!queue)
        return;
    int n = blf_update_queue_count(queue);
    if (n < 0 || n > BLF_UPDATE_QUEUE_MAX) {
        // A count outside the range would give a length beyond the stored entries. The entries are
        // dropped, but a 4-byte message with count 0 still goes out.
        LOG_E("%s(): bad BLF queue count %d, dropped", "sendNotifyBLFs", n);
        n = 0;
        ipc_put_u16(queue->data + 2, 0);
    }
    // Only the command byte is set here; byte 1 goes out as the queue's filler left it and is
    // cleared after the send.
    queue->data[0] = eNotifyBLFs;
    LOG_D("Send message \"Update BLF\" to Quillon\n");
    send_to_quillon(queue->data, (uint32_t)(4 + BLF_UPDATE_ENTRY_LEN * n));
    queue->data[1] = 0;
    // Resetting the count is enough to empty the queue: old entry bytes stay, but later appends
    // overwrite them from offset 4.
    ipc_put_u16(queue->data + 2, 0);
}

int call_status_from_text(const char *status)
{
    // The order is part of the message format, since the code is the position plus one: "holded"
    // at index 3 gives 4. Insert nothing in the middle, and keep the loop bound equal to the
    // number of names.
    static const char *const names[] = {"ringback", "ringing", "talking", "holded", "trying", "canceled"};
    if (!status)
        return 0;
    for (int i = 0; i < 6; i++)
        if (strcmp(status, names[i]) == 0)
            return i + 1;
    return 0;
}

void sendCallState(uint32_t call_id, const char *status)
{
    uint8_t buf[7] = {0};
    // An unknown or NULL status is still sent, with code 0.
    int code = call_status_from_text(status);
    buf[0] = eCallState;
    ipc_put_u32(buf + 1, call_id);
    buf[5] = (uint8_t)code;
    LOG_D("Send message \"eCallState, callId: %d, status: %d '%s'\" to Quillon\n",
        (int)call_id, code, status ? status : "");
    send_to_quillon(buf, sizeof buf);
}

void sendCallAutoAnswer(int32_t call_id, int account, int mute)
{
    uint8_t buf[7] = {0};
    buf[0] = eCallAutoAnswer;
    ipc_put_u32(buf + 1, (uint32_t)call_id);
    buf[5] = (uint8_t)account;
    buf[6] = (uint8_t)mute;
    LOG_D("Send message \"eCallAutoAnswer\" to Quillon\n");
    send_to_quillon(buf, sizeof buf);
}

void sendCallHold(uint32_t call_id)
{
    LOG_D("Send message \"eCallHold, callId = 0x%08X\" to Quillon\n", call_id);
    send_call_id_only(eCallHold, call_id);
}

void sendCallForwarded(int account)
{
    uint8_t buf[3] = {eCallForwarded, (uint8_t)account, 0};
    LOG_D("Send message \"eCallForwarded { account: %d }\" to Quillon\n", account);
    send_to_quillon(buf, sizeof buf);
}

void sendCallDND(int account)
{
    uint8_t buf[3] = {eCallDND, (uint8_t)account, 0};
    LOG_D("Send message \"eCallDND { account: %d }\" to Quillon\n", account);
    send_to_quillon(buf, sizeof buf);
}

void sendCommandResponse(uint16_t command, uint16_t result, uint32_t call_id)
{
    uint8_t buf[9] = {0};
    // One command byte, two 16-bit fields and the 32-bit call id fill the 9 bytes exactly.
    buf[0] = eCommandResponse;
    ipc_put_u16(buf + 1, command);
    ipc_put_u16(buf + 3, result);
    ipc_put_u32(buf + 5, call_id);
    LOG_D("Send eCommandResponse { command=%d result=%d callId=%d } size=%d to Quillon",
        command, result, (int)call_id, (int)sizeof buf);
    send_to_quillon(buf, sizeof buf);
}

void sendNotifyDialog(int32_t row_id, uint8_t state)
{
    uint8_t buf[6] = {0};
    buf[0] = eNotifyDialog;
    // The row id takes bytes 1 to 4, leaving byte 5 for the state.
    ipc_put_u32(buf + 1, (uint32_t)row_id);
    buf[5] = state;
    send_to_quillon(buf, sizeof buf);
}
