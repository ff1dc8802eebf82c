/* The stack reads SDP and splits multipart bodies in its own thread, before any handler of
 * ours sees the message, and its parsers loop without end or abort on some bodies a peer can
 * send. This unit defines sdp_parse and msg_multipart_parse for the whole process: each checks
 * the text first, refuses what the stack's own would mishandle (it answers such a request
 * with 400) and hands the rest to the stack's. */
#ifndef VOIP_SIP_BODY_GUARD_H
#define VOIP_SIP_BODY_GUARD_H

#include <stddef.h>

/* 1 when the stack's SDP parser ends on sdp: every media line holds only token characters
 * and spaces, with '/' only between two token characters. Lines after a NUL are not read. */
int sdp_media_lines_parseable(const char *sdp, size_t len);

/* 1 when the process's sdp_parse and msg_multipart_parse are the guarded ones (the program
 * exports them, so the stack's calls come here); logged at stack start when not. */
int sip_body_guard_installed(void);

#endif
