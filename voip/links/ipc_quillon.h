/* Broker link of the SIP program: registration and one-frame passes of the main loop. */
#ifndef VOIP_IPC_QUILLON_H
#define VOIP_IPC_QUILLON_H

#include <stdint.h>

#include "phone/config_object.h"
#include "phone/parley.h"

#define VOIP_SOCKET_PATH "/var/run/voip.sock"

/* Passes left until the program stops for changed network settings; 0 when idle. */
extern int restart_countdown;

void voip_ipc_init(void);
/* Handles at most one queued frame, or waits 20 ms. Main thread. */
void voip_ipc_poll(void);
/* Handles one whole frame (header + payload) with obj as the pass's configuration object. */
void voip_ipc_dispatch(const uint8_t *frame, config_object *obj);

/* Payload bytes (command byte included) that cmd needs before its handler reads it. */
uint32_t voip_ipc_min_len(uint8_t cmd);
/* Command 110: data is the payload from byte 1, len the whole payload length. */
void processSendSIPMessage(const uint8_t *data, uint32_t len);

#endif
