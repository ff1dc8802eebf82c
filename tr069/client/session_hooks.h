/* Where the data model meets the engine: the handlers registered at start-up and the step of
 * the main loop that applies a configuration notice to the running client. */
#ifndef TR069_SESSION_HOOKS_H
#define TR069_SESSION_HOOKS_H

struct CwmpContext;

/* Registers the data-model binding and the session handlers with the context. */
void session_hooks_register(CwmpContext *ctx);
/* Gives the model the values the engine derived (connection-request URL, NAT state, URL). */
void session_hooks_engine_values(void);
/* Replaces the virtual device by one built from the held trees (caller holds config_mutex). */
void session_hooks_build_device(void);
/* The same after notices were applied: first announces what the held "config" tree changes in
 * the device, since that tree may already hold a later change whose notice is still on its way
 * (and would then find the rebuilt device holding its value). */
void session_hooks_rebuild_device(CwmpContext *ctx);
/* Main-loop step 2 for the notice in cfg_notify, under the session lock and the configuration
 * mutex; the caller rebuilds the device after the last waiting notice. */
void session_hooks_config_changed(CwmpContext *ctx);

#endif
