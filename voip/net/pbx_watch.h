/* Network monitor: the thread that compares the program's configured addresses with the
 * interface's and watches the routes toward the SIP servers, asking for a restart on change. */
#ifndef VOIP_PBX_WATCH_H
#define VOIP_PBX_WATCH_H

/* Seconds between two checks. */
#define NET_MONITOR_PERIOD_S 3

/* Starts net_monitor_thread once (start-up, after the network wait). Main thread. */
void net_monitor_start(void);
/* The thread: every period, while no change is marked and the protocol modules run, stores
 * the result of check_network_change in the network-changed mark. */
void *net_monitor_thread(void *arg);

/* One check: 1 when the media or signalling address or a route toward a SIP server changed
 * so that the program must restart, else 0. Monitor thread (tests call it directly). */
int check_network_change(void);
/* 1 when the gateway toward some profile's registrar or proxy changed, else 0. */
int check_routes(void);
/* Forgets what the checks remembered (tests). */
void net_monitor_reset(void);

#endif
