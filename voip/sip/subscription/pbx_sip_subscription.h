/* Outgoing subscriptions shared by the BLF keys and message waiting. Stack thread, sip_mutex
 * held. */
#ifndef VOIP_PBX_SIP_SUBSCRIPTION_H
#define VOIP_PBX_SIP_SUBSCRIPTION_H

#include "sip/pbx_sip.h"

/* 1 while the program is about to restart (network changed): no new subscription. */
int going_to_reboot(void);
/* The SIP profile of an account; out-of-range accounts and profiles read profile 0. */
int subscription_profile(int account);
/* Arms the record's re-subscribe timer for a whole number of seconds between t - t/3 and t. */
void subscription_arm_timer(struct sip_call *call, int interval);
/* A subscription record on ep for target (the user part of request URI and To) with its
 * handle, From, To and Contact; proxy receives the default proxy. NULL (logged) on failure.
 * config_held: the caller holds config_mutex. */
struct sip_call *subscription_create(struct sip_endpoint *ep, const char *target, const char *event,
                                     const char *accept, int config_held, char proxy[512]);
/* Sends the SUBSCRIBE and arms the re-subscribe timer from the profile's interval. */
void subscription_send(struct sip_call *call, const char *proxy);

#endif
