/* The IPPingDiagnostics, TraceRouteDiagnostics and NeighboringWiFiDiagnostic objects. No
 * method can request a run (nothing writes DiagnosticsState), so they keep their initial
 * values; the Wi-Fi diagnostic's worker waits for a request that never comes. */
#ifndef TR069_DIAGNOSTICS_H
#define TR069_DIAGNOSTICS_H

struct CwmpContext;

/* Context creation and release (the tables are process-wide). */
void ipping_init(CwmpContext *ctx);
void ipping_free(CwmpContext *ctx);
void iptraceroute_init(CwmpContext *ctx);
void iptraceroute_free(CwmpContext *ctx);
/* A new text the caller frees; NULL for an unknown name or without a table. */
char *ipping_get_param(const char *name);
/* The Interface is read back as the object path its interface name stands for. */
char *iptraceroute_get_param(const char *name);
/* HopHost, HopHostAddress, HopErrorCode or HopRTTimes of a hop: "" for a hop that does not
 * exist, NULL for another name. */
char *iptraceroute_get_hop_param(const char *name, int hop);

/* Client start-up and the orderly stop (main thread). 0, or -1 when the diagnostic stays
 * unavailable. */
int wifi_diag_init(CwmpContext *ctx);
void wifi_diag_free(void);
/* Selector 1 DiagnosticsState, 2 ResultNumberOfEntries, 4 to 20 the fields of result entry n.
 * Never waits for a running scan. A new text, or NULL. */
char *wifi_diag_get_param(int selector, int n);
/* Selector of a result field name (4 to 20), or -1. */
int wifi_diag_result_selector(const char *name);
/* The after-session question: whether a run was requested (never, in this build). */
int diagnostics_requested(void);

#endif
