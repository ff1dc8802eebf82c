/* libparley: the client side of the broker bus.
 *
 * A process registers once (InitLibParams), starts the connection (ModulePeerStart) and from
 * then on a receive thread queues every frame the broker delivers (or a thread that calls
 * ModulePeerServe takes them from the socket itself). Frames are whole
 * (12-byte broker_msg header + payload) and owned by the caller, who frees them with free().
 * The library joins the process's groups after every (re)connection and swallows the
 * broker's group acknowledgements. If the broker restarts, the library reconnects. */
#ifndef PHONE_PARLEY_H
#define PHONE_PARLEY_H

#include <stdint.h>

#include "broker_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the process's identity. module_id 1-15. groups: count group ids; zeros (the
 * list's trailing 0) and ids without bit 7 are skipped, repeats joined once.
 * socket_path: the device path of the module's broker socket ("/var/run/voip.sock"),
 * resolved through the run root. Returns 0, or -1 for bad arguments or while started. */
int InitLibParams(uint8_t module_id, const uint8_t *groups, int count, const char *socket_path);

/* Loop mode is kept for callers that read it back; 0 is the only mode the programs use
 * (frames queued for GetMsgFromQueue*). */
int SetModuleLoop(int loop);
int GetModuleLoop(void);

/* Connects and starts the receive thread "parley-rx". One connection attempt is made before
 * returning, so a frame sent right after the start goes out when the broker is up; while the
 * broker is absent the thread retries every 200 ms. Returns 0 (also when already started),
 * or -1 when InitLibParams was not called or the thread cannot start. */
int ModulePeerStart(void);

/* Closes the connection, stops the receive thread (and waits for a ModulePeerServe to
 * return, unless called from its sink) and drops queued frames. */
int ModulePeerStop(void);

/* Receives on the calling thread instead of the receive thread, which ends at a frame
 * boundary and leaves the connection up: a consumer that would only wait for the queue
 * saves a thread hop per frame. Every frame, those the receive thread had queued first,
 * goes to sink (which frees it) in the order received; none reaches the queue. Reconnects
 * as the receive thread does. Returns 0 after ModulePeerStop, or -1 at once when the peer
 * is not started, is stopping or is served already. */
int ModulePeerServe(void (*sink)(uint8_t *frame, void *context), void *context);

/* Sends one frame to dst (module or group) with the payload (payload[0] = command id).
 * The header carries the registered module id as src and the library's own sequence number.
 * Thread-safe; never blocks for longer than a short send timeout (about 2 s). Returns 0 when
 * the whole frame was written, -1 otherwise (not connected, len 0, write failure). A frame
 * cut off by a failure ends the connection, which is then made again. */
int MsgSend(const void *payload, uint8_t dst, uint32_t len);

/* The oldest queued frame, waiting up to timeout_ms (-1: without limit); NULL when none
 * came or ModulePeerStop ended the wait. The caller frees the frame with free().
 * A frame block is zero-padded behind its payload to at least 2048 payload bytes plus one,
 * so a reader of fixed offsets in a short frame sees zeros, never foreign memory.
 * The queue holds at most 1024 frames; when it is full the oldest is dropped and logged. */
uint8_t *GetMsgFromQueue(int timeout_ms);

/* The oldest queued frame or NULL at once. The caller frees it with free(). */
uint8_t *GetMsgFromQueueNoWait(void);

/* A descriptor that polls readable while a frame is queued and stays so until the queue
 * is empty, so that a loop can wait for frames and its own descriptors in one poll()
 * instead of polling the queue on a timer. It lives as long as the process (across
 * ModulePeerStop and ModulePeerStart); never read or close it. -1 when it cannot be made. */
int ModulePeerQueueFd(void);

/* Names for log lines: a command id's name ("eCallInvite"), "unknown" for ids not in the
 * table; a module id's name ("VOIP module"), "invalid" above 15, "group 0x%02X" for groups.
 * The texts are static. */
const char *getStringIpcCmd(uint8_t cmd);
const char *getStringIpcModule(uint8_t module_id);

/* 1 while the connection to the broker is up, else 0. */
int ModulePeerIsConnected(void);

/* Waits until the broker serves the connection and has answered every group join of it
 * (acknowledgement or error notice). The library proves the first with a frame {111, 0} to
 * its own module id on each connection, swallowed like the broker's acknowledgements.
 * Returns 0, or -1 after timeout_ms (-1: no limit) or when the peer is not started.
 * Tests and tools use it before relying on groups or on frames sent to them. */
int ModulePeerWaitReady(int timeout_ms);

/* Frames dropped because the receive queue was full, since the process started. */
unsigned long ModulePeerDroppedFrames(void);

/* Logs an error notice of the broker; payload points at the notice's byte [1]
 * ({code, argument}), len counts the bytes from there. */
void ViewError(const uint8_t *payload, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
