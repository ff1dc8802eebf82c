/* SIP MESSAGE requests of the UI program. Under sip_mutex. */
#ifndef VOIP_PBX_SIP_MESSAGE_H
#define VOIP_PBX_SIP_MESSAGE_H

#include "sip/pbx_sip.h"

/* Sends one MESSAGE from the endpoint; host NULL: the current proxy. text is copied. */
void self_send_message(const char *host, const char *user, int port, const char *text, struct sip_endpoint *ep);
/* Answer to an outgoing MESSAGE; magic is its record. The record goes with the final answer
 * unless a challenge is being answered. */
void self_r_message(int status, char const *phrase, nua_handle_t *nh, void *magic, sip_t const *sip);
/* 1 when a handle's magic is an outgoing MESSAGE record rather than a call record. */
int sip_message_record(const void *magic);
/* Outgoing MESSAGE records still waiting for their answer. */
int sip_pending_message_count(void);

#endif
