/* Sending and receiving CWMP messages over the SOAP engine (internal to the engine). */
#ifndef TR069_CWMP_TRANSPORT_H
#define TR069_CWMP_TRANSPORT_H

#include <string>

struct CwmpContext;

/* Installs the header hook that records the challenge scheme and Location of answers. */
void cwmp_transport_init(CwmpContext *ctx);

/* Keeps the engine's current digest challenge with the ACS credentials in ctx->digest_state. */
void cwmp_digest_save(CwmpContext *ctx, const char *realm);

/* Frees the temporaries of the message just exchanged (not the received message). */
void cwmp_temp_release(CwmpContext *ctx);

/* host[:port] of an ACS URL, without user information. */
std::string cwmp_acs_host(const char *url);

/* Test-only: the fixed connect/send/receive time-outs in seconds (30). */
extern int cwmp_io_timeout;

#endif
