/* Commands to the media engine, the network daemon and the auto-provisioning program,
 * the broker send path shared by every sender of the program, and the reader of the
 * network daemon's status answer. */
#ifndef VOIP_SEND_MESSAGE_TO_MODULES_H
#define VOIP_SEND_MESSAGE_TO_MODULES_H

#include <stddef.h>
#include <stdint.h>

struct rtp_params;

/* Command ids sent by the program (one-byte catalogue shared by all programs). */
enum voip_ipc_cmd {
    eGetNetworkConnectionStatus = 74,
    eNetworkConnectionStatus = 75,
    eChangeCredential = 87,
    eNotifyRegStatus = 88,
    eCallRinging = 89,
    eCallTalking = 90,
    eCallEnd = 92,
    eCallInternalError = 93,
    eCallInvite = 95,
    eCallSendInvite = 96,
    eCallTrying = 97,
    eNotifyResponse = 102,
    eResponseGenerateDTMF = 106,
    eReceiveSIPMessage = 109,
    eSIPMessageReply = 113,
    eMaxNumberOfCalls = 114,
    eNotifyVoiceMail = 117,
    eNotifyBLF = 119,
    eNotifyBLFs = 120,
    eCallState = 121,
    eStartRTP = 127,
    eStopRTP = 128,
    ePlayTone = 130,
    ePlayDTMF = 131,
    eStopTone = 132,
    eCallAutoAnswer = 139,
    eCallHold = 140,
    eCheckSync = 149,
    eLocalConference = 150,
    eCallForwarded = 151,
    eCallDND = 152,
    eCommandResponse = 158,
    eNotifyDialog = 161
};

/* Every payload the program builds starts in a zeroed buffer of this size. */
#define VOIP_IPC_BUF_SIZE 2048

/* Little-endian, unaligned field writers and readers of payloads. */
void ipc_put_u16(uint8_t *p, uint16_t v);
void ipc_put_u32(uint8_t *p, uint32_t v);
uint16_t ipc_get_u16(const uint8_t *p);
uint32_t ipc_get_u32(const uint8_t *p);
/* Copies text into a field of size bytes: at most size-1 characters, the rest zero.
 * A NULL text leaves the field zero. */
void ipc_put_text(uint8_t *field, size_t size, const char *text);

/* One payload to a module through libparley's MsgSend. Returns MsgSend's result; the
 * senders ignore it (nothing is retried). Callable from any thread. */
int module_msg_send(const void *payload, uint8_t dst, uint32_t len);

/* Replaces the send path (tests capture payloads here); NULL restores MsgSend. */
typedef int (*module_send_fn)(const void *payload, uint8_t dst, uint32_t len);
void module_set_send_hook(module_send_fn fn);

/* --- media engine (module 7) --- */

/* Starts the media of a call: eStopRTP instead when neither direction is on or the call is
 * held (hold_state 1 or 2); else writes the call's RTP row and sends eStartRTP.
 * Returns 0, or -1 when the RTP row could not be written (nothing sent then). */
int sendStartRTP(const struct rtp_params *media, uint32_t hold_state);
void sendStopRTP(uint32_t call_id);
/* Tones 5 and -1 are never sent. */
void sendPlayTone(int tone);
/* digit: the DTMF character, 16 for a flash, 255 for an empty signal. */
void sendPlayDTMF(int digit);
void sendStopTone(void);
/* subcmd 0 join, 1 stop, 2 hold (flag used only by 2); larger ones carry no ids. */
void sendLocalConference(int subcmd, uint32_t first_call_id, uint32_t second_call_id, uint8_t flag);

/* --- network daemon (module 4) --- */

void sendGetNetworkConnectionStatus(void);

/* IPC 75 as the program reads it. */
typedef struct network_connection_status {
    char iface[32];
    int32_t status; /* 1 ready */
    int32_t link;   /* 0 up */
} network_connection_status;

/* Reads a whole IPC 75 payload ([0] = 75). Returns 0, or -1 when the payload is not a 75 or
 * shorter than its 41 bytes (nothing is read then). */
int parse_network_connection_status(const uint8_t *payload, uint32_t len,
                                    network_connection_status *out);

/* --- auto-provisioning program (module 13) --- */

/* Check-sync request: configuration flag, firmware flag, update (reboot) flag. */
void sendCheckSync(int config_flag, int firmware_flag, int update_flag);

#endif
