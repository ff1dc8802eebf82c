/* Key events of the UI program (command 80): turned into inter-task messages to "sip". */
#ifndef VOIP_PROCESS_KEY_PHONE_H
#define VOIP_PROCESS_KEY_PHONE_H

#include <stddef.h>
#include <stdint.h>

enum kpe_event {
    kpeKeyDigit = 0, kpeOnHook, kpeOffHook, kpeHold, kpeTransfer, kpeForward, kpeAnswerCall,
    kpeMakeCall, kpeEndCall, kpePickupCall, kpeAccount, kpeLocalConfCreate, kpeLocalConfConnect,
    kpeLocalConfHold, kpeConnectToRemoteConf, kpeAddCallToRemoteConf, kpeStartTest, kpeStopTest,
    kpeConsoleEvent, kpe_event_count
};

/* Writes the event's name ("kpeUnknown" outside the table) into buf; returns buf. */
char *getStringKpe(char *buf, size_t size, uint32_t event);

/* Payload bytes (command byte included) that event needs before any of its fields is read. */
uint32_t kpe_min_len(uint32_t event);

/* Handles one key event. data is the payload from byte 1, len the whole payload length
 * (command byte included). A payload shorter than its event needs is logged and dropped.
 * Main thread; messages leave from the port task. */
void process_key_phone(const uint8_t *data, uint32_t len);

#endif
