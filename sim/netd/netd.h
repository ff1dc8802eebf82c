/* Network daemon stand-in: connection status answers (74 -> 75), its interface followed, and
 * scripted changes. */
#ifndef SIM_NETD_H
#define SIM_NETD_H

#include <stdint.h>
#include <stdio.h>

enum {
    NETD_CMD_GET_STATUS = 74, /* eGetNetworkConnectionStatus */
    NETD_CMD_STATUS = 75,     /* eNetworkConnectionStatus */
    NETD_STATUS_LEN = 41,
    NETD_IFACE_LEN = 32
};

/* status: 1 "ready", 0 "notReady"; link: 0 "up", 1 "down". */
typedef struct netd_state {
    char iface[NETD_IFACE_LEN];
    int32_t status;
    int32_t link;
    uint16_t askers; /* bit n: module n asked for the status and hears of every change */
    /* The interface's own state when last looked at (netd_observe); a control line overrides
     * the reported state until the interface changes. */
    int32_t seen_status;
    int32_t seen_link;
} netd_state;

void netd_init(netd_state *st, const char *iface, int up);

/* The interface's state as the kernel has it now: when it differs from what was seen last, it
 * becomes the reported state and a change is sent to every module that asked. */
void netd_observe(netd_state *st, int32_t status, int32_t link);

/* The 75 payload: [0] 75, [1..32] interface (NUL-padded), [33..36] status, [37..40] link,
 * integers little-endian. */
void netd_status_payload(const netd_state *st, uint8_t out[NETD_STATUS_LEN]);

/* Handles one received frame (header + payload): a 74 is answered and its sender
 * remembered; any other frame is printed by netd_print_frame to stdout, so that tests and
 * the local run see the requests the daemon would carry out (Wi-Fi, Bluetooth ...). */
void netd_handle_frame(netd_state *st, const uint8_t *frame);

/* One line "frame from module M: command C, N bytes: HEX" (the whole payload, lowercase
 * hex without blanks). */
void netd_print_frame(FILE *out, uint8_t src, const uint8_t *payload, uint32_t len);

/* Applies one control line: "up", "down", "link up", "link down", "status N", "iface NAME",
 * or "send DST HEX" (a frame as the network daemon, for notices such as 142, or the
 * Wi-Fi and Bluetooth reports 54, 75, 154 and 155).
 * A change of status, link or interface is sent to every module that asked.
 * Returns 0, or -1 for a line it does not understand. */
int netd_control(netd_state *st, const char *line);

#endif
