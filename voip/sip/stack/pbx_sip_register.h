/* Registration and server failover of the endpoints. Stack thread, sip_mutex held. */
#ifndef VOIP_PBX_SIP_REGISTER_H
#define VOIP_PBX_SIP_REGISTER_H

#include "sip/pbx_sip.h"

/* Creates the REGISTER handle of an endpoint and arms its first timer: the record or NULL. */
struct sip_call *start_registration_of(struct sip_endpoint *ep, int tester);
void reg_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
void reg_tester_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
void options_test_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
void self_r_register(int status, char const *phrase, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
void self_r_unregister(int status, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
/* Answer to the OPTIONS of a profile's main tester; 0 when the handle is no tester's. */
int self_r_options(int status, nua_handle_t *nh);
/* New handle on the current pair (or toward a 302's Contact): the record, or NULL. */
struct sip_call *restart_registration(struct sip_call *call);
struct sip_call *process_302(struct sip_call *call, sip_t const *sip);
void update_account_registrar(int profile, const char *url);
void switch_server(int profile, int pair);
void switch_server_main(int profile);
void switch_server_next(int profile);
/* nua_i_network_changed of the agent nua. */
void self_i_network_changed(nua_t *nua, const char *phrase);
int is_reg_actual(const struct sip_call *call);
int is_reg_tester(const struct sip_call *call);

#endif
