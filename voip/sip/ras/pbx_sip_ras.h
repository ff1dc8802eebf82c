/* Remote supplementary services: the feature codes dialled as service calls, the feature-event
 * subscription ("as-feature-event") and the server's reports written back to the configuration. */
#ifndef VOIP_PBX_SIP_RAS_H
#define VOIP_PBX_SIP_RAS_H

#include <stddef.h>
#include <stdint.h>

#include <sofia-sip/msg_mime.h>

#include "sip/pbx_sip.h"

#define RAS_CONTENT_TYPE "application/x-as-feature-event+xml"
#define RAS_EVENT "as-feature-event"

/* Service bits of a feature-event report: bit n is service n (VAS_CFU .. VAS_CLIR). */
#define RAS_BIT(service) (1u << (service))

/* A server report for one account. */
struct ras_notify_data {
    uint8_t account; /* 0-based */
    uint8_t active;  /* services reported switched on */
    uint8_t present; /* services the report names */
    char number[3][128]; /* forward numbers of CFU, CFB, CFNR */
    int32_t cfnr_timeout;
};

/* Parses a feature-event body: one XML document, or a multipart body ("--unique-boundary-1"
 * first) whose feature-event parts are parsed whole, each from its XML declaration. content_type
 * is the NOTIFY's Content-Type text (its boundary parameter is used; NULL: the body's first
 * line). 0 with out filled (out->account untouched), -1 when nothing could be used (out's masks
 * stay 0). */
int parse_ras_notify_xml_payload(const char *text, size_t len, const char *content_type,
                                 struct ras_notify_data *out);

/* The same for a multipart body the stack has already split into its parts. */
int parse_ras_notify_parts(const msg_multipart_t *parts, struct ras_notify_data *out);

/* Applies a report: modes, numbers and the CFNR timeout through eSet and eSave to the
 * configuration daemon, and the codes of the actions it causes. Stack thread, sip_mutex held. */
void update_ras_configuration_parameters_from_sip_notify_data(const struct ras_notify_data *data);

/* Dials the code of the service's pending action; number, when not NULL and not empty, is the
 * forward number to dial instead of the stored one (a server report not yet read back). */
void send_vas_remote_code_with(int account, int service, const char *number);
void sendVASRemoteCode(int account, int service);
/* The service codes of account 0..7, then the RAS event (ITC 41) to the "sip" task from a
 * temporary "ras" task. */
void initVASRemote(int account);

void set_as_feature_events_states(int account, struct sip_endpoint *ep);
/* One SUBSCRIBE per pending action that has an action text (DND only). 0 or -1. */
int send_ras_actions(int account);

/* 1 when a forward number may be written to the configuration (it ends up in headers). */
int ras_number_is_safe(const char *number);

#endif
