/* Monitoring, BLF and call-history tables: the program's writer and the few readers.
 *
 * Every operation opens its file, runs its statements with bound values and closes it,
 * under one process-wide database mutex (the history writer's thread keeps to its own file).
 * A file locked by another program is retried every 20 ms for up to 1000 ms per statement. Callable from the main thread and the SIP stack's
 * thread. Unless said otherwise, operations return 0 on success and -1 on failure;
 * "account" is 0-based. */
#ifndef VOIP_DATABASE_H
#define VOIP_DATABASE_H

#include <stddef.h>
#include <stdint.h>

/* Device paths (resolved through the run root). */
#define DB_MONITORING "/var/lib/databases/monitoring.db"
#define DB_MONITORING_BLF "/var/lib/databases/monitoring_blf.db"
#define DB_MONITORING_CONSOLE "/var/lib/databases/monitoring_console.db"
#define DB_HISTORY "/mnt/nand/phone_data/call_history/history.db"

/* --- statement runner --- */

/* One value bound to a named parameter (":name") of the statements. */
typedef enum { SQL_PARAM_INT, SQL_PARAM_TEXT, SQL_PARAM_NULL } sql_param_kind;
typedef struct sql_param {
    const char *name; /* with its ':' */
    sql_param_kind kind;
    int64_t i;
    const char *text;
} sql_param;

/* Row handler: column count, values and names as texts (NULL for a NULL column).
 * Returning non-zero stops the statement (counts as failure). */
typedef int (*sql_row_fn)(void *arg, int ncol, char **values, char **names);

/* Runs the statements of sql (several may follow each other) on the file at device path
 * db_path. Each statement binds the parameters of params that it names. Returns 0, or -1
 * when the file cannot be opened or a statement fails. */
int sql_exec(const char *db_path, const char *sql, const sql_param *params, int nparams,
             sql_row_fn row_fn, void *row_arg);

/* The pause of a statement that finds its file locked: 20 ms, up to 1000 ms in all. Tests
 * replace it to see the waits (NULL restores it); waited_ms is the time counted so far. */
typedef void (*sql_busy_pause_fn)(int waited_ms);
void sql_set_busy_pause(sql_busy_pause_fn pause);

/* --- Calls --- */

typedef struct call_row {
    int32_t id;
    int32_t account; /* 0-based */
    char number[128];
    char name[128];
    char contact_name[128];
    char direction[32];
    char status[32];
    char time_create[32];
    char time_start_talking[32];
    int32_t history_type;
    int32_t conf_server_port;
    char conf_server_addr[256];
} call_row;

/* What the UI program is told once an ended call's history row is written. */
typedef enum {
    CALL_END_REPORT_NONE,
    CALL_END_REPORT_END,            /* 92, only when the Calls row was deleted */
    CALL_END_REPORT_INTERNAL_ERROR, /* 93, always: the UI leaves its outgoing screen */
} call_end_report;

/* What the writer needs of an ending call (filled from the SIP engine's call record). */
typedef struct call_end_info {
    uint32_t call_id;
    int service_call;         /* no history row and no report for service calls */
    uint32_t clear_reason;    /* 2 end-call key, 7 redirected */
    char extended_reason[128];
    int32_t forward_reason;   /* of a forwarded call, else 0 */
    call_end_report report;   /* sent with the new row's id, -1 when none could be written */
    int media_stopped;        /* eStopRTP went out already: the media engine refuses a second */
} call_end_info;

/* History type of a Calls row given the call's clear reason: 2 outgoing; ringing: 4
 * redirected, 0 ended by the key, 1 missed; 3 talking or held; else 5. */
int32_t call_history_type(const call_row *row, uint32_t clear_reason);

/* Return the new Calls row id, or -1. */
int sql_insert_call(const char *number, int account);
int sql_outgoing_call(const char *number, int account, int hidden);
/* 0, 1 when no such row, -1 on failure. history_type assumes clear reason 1. */
int sql_fill_call_fields(int id, call_row *row);
int sql_call_set_status(int id, const char *status);
int sql_set_call_talk(int id);
int sql_call_set_talk_time(int id);
int sql_set_call_hold(int id);
int sql_set_call_canceled(int id);
int sql_set_call_ringback(int id);
int sql_set_call_trying(int id);
/* An empty or missing text is refused (-1) and changes nothing; double quotes are removed. */
int sql_update_number(int id, const char *number);
int sql_update_name(int id, const char *name);
int sql_update_diversion(int id, const char *text);
int sql_update_sip_call_id(int id, const char *sip_id);
int sql_call_update_create_time(int id);
/* Sets time_create to now only when the row has none (a row the UI program inserted). */
int sql_call_stamp_create_time(int id);
int sql_clear_call_start_time(int id);
/* 1 found (last row of that status wins), 0 none, -1 failure. */
int sql_is_call_with_status_exist(const char *status, call_row *row);
int sql_find_active_call(call_row *row);
/* Ends a call: history row queued, Calls row deleted, eStopRTP unless media_stopped. 0, 1
 * when the Calls row was already gone (nothing written or sent), -1 when the Calls row could
 * not be deleted (eStopRTP is still sent). A failed history write reports history id -1. */
int sql_delete_call(call_end_info *call);
int sql_delete_call_with_db(call_end_info *call);
int sql_delete_call_by_id(int id);
int quillon_finish_all_calls(void);
int quillon_finish_all_calls_for_account(int account);
/* Deletes every Calls row, after eStopRTP for each of them that has an RTP row. 0 or -1. */
int sql_delete_all_calls(void);
int sql_get_calls_count(void);
void sql_inc_calls_count(void);

/* --- RTP --- */

/* The account's codec settings the RTP row depends on. */
typedef struct rtp_codec_prefs {
    int g723_high_rate;  /* 1: 6.3 kbit/s */
    int opus_cbr;        /* 0/1, other values keep codec 14 */
    int opus_wideband;   /* 0/1, other values keep codec 14 */
    /* configured packet times (ms) */
    int ptime_g711a, ptime_g711u, ptime_g729, ptime_g723, ptime_g726_24, ptime_g726_32;
    int ptime_opus, ptime_g722, ptime_pcma_wb, ptime_pcmu_wb, ilbc_mode;
} rtp_codec_prefs;

/* A call's negotiated media as the RTP row and eStartRTP need them. */
typedef struct rtp_params {
    uint32_t call_id;
    char remote_ip[256];
    uint32_t local_port, remote_port;
    int codec_type;      /* itc codec number as negotiated */
    int codec_bitrate;
    int rtp_pt;
    int rfc2833_pt;
    int dscp;
    int send, receive;
    int srtp_en;
    char srtp_cs[32];    /* suite name or empty */
    char srtp_tx_key[48];
    char srtp_rx_key[48];
    rtp_codec_prefs prefs;
} rtp_params;

int rtp_codec_type_refined(int codec, int bitrate, const rtp_codec_prefs *prefs);
int rtp_codec_pkt_time(int codec, const rtp_codec_prefs *prefs);
const char *rtp_direction_text(int send, int receive);
/* Inserts or replaces the call's RTP row. Keys are bound, never logged. */
int sql_update_rtp_param(const rtp_params *media);

/* --- Accounts, Subscriptions ---
 * The writers of proxy, registrar, registration, RegistrationTime and expires write only what
 * differs from what this program last wrote in the row; the UI's notice goes out as before. */

int sql_update_account(const char *column, int account, const char *text);
int sql_update_account_status(int account, const char *text);
int sql_update_account_name(int account, const char *text);
int sql_update_account_number(int account, const char *text);
int sql_update_account_registration_status(int account, const char *text);
/* expires: the moment the registration runs out, in seconds since the system started (the
 * status screen subtracts the uptime); < 0 writes RegistrationTime "NULL" and expires 0. */
int sql_update_account_registration_time(int account, const char *registrar, const char *time_text,
                                         int expires);
int sql_update_account_registrar(int account, const char *text);
int sql_update_account_proxy(int account, const char *text);
/* The columns a configuration notice sets in an account's row, in one statement: its proxy and
 * registrar, and for an account that does not register, registration "off" with no registrar
 * and no time (the UI is told of that one each time). 0 or -1. */
int sql_update_account_settings(int account, const char *proxy, const char *registrar, int registers);
/* account_1based: the Subscriptions row's Account. */
int sql_update_subscriptions(const char *event, int account_1based, const char *state,
                             const char *number, int expires);

/* --- BLF, SIPDialogs --- */

/* Returns the new BLF row id, or -1. */
int sql_insert_blf(int account, const char *number);
int sql_update_blf(int id, int account, const char *number, int direct, int state);
int sql_delete_blf(int id);
int sql_delete_all_blf(void);
int sql_delete_all_blf_on_account(int account_1based);
/* Count of rows, -1 on failure. */
int sql_exist_blf(int account, const char *number);

typedef struct notify_dialog {
    int32_t id; /* row id, set by the insert */
    char dialog_id[128];
    char monitored_number[128];
    char local_name[128];
    char local_number[128];
    char remote_name[128];
    char remote_number[128];
    int32_t direct;
    int32_t state;
} notify_dialog;

int sql_delete_notify_dialogs(void);
int sql_insert_notify_dialog(int subscription_id, notify_dialog *dialog);
int sql_update_notify_dialog(const notify_dialog *dialog);
/* id <= 0: warning, returns the id. */
int sql_delete_notify_dialog(int id);

/* --- history --- */

/* History rows are written by one writer thread, in the order the calls ended, so that the
 * SIP stack never waits for the flash. Frames to the UI program queue behind the rows not
 * yet written: the UI still finds a call's row when anything sent after its end arrives. */

/* Sends a frame to the UI program now, or after the history rows queued before it. */
void sql_history_send_ui(const uint8_t *frame, uint32_t len);
/* Waits until every queued row was tried and every queued frame sent. Rows kept out by a
 * passing failure (a full disk, a lock) still wait for their next try. */
void sql_history_flush(void);
/* A clean stop: sql_history_flush, then a last try of the rows that wait; the loss of each row
 * still unwritten is logged. What is queued is lost when the power fails. */
void sql_history_finish(void);
/* For tests: how long rows kept out wait for their next try (ms; 0 restores 5 s). */
void sql_history_set_retry_ms(int ms);

int sql_update_history_forward_reason(int history_id, int reason);

/* --- tables read --- */

typedef struct board_info {
    char BoardType[128];
    char ActiveImageVersion[128];
    char FactoryBaseMac[128];
} board_info;

typedef struct lldp_voice_policy {
    int32_t Defined;
    int32_t DSCP;
} lldp_voice_policy;

int sql_get_factory_info(board_info *info);
/* Copies the option's Value into buf (cut to size; empty when there is no such row). */
int sql_get_dhcp_option(int option_id, char *buf, size_t size);
int sql_get_lldp_dscp(lldp_voice_policy *policy);
/* Consoles rows in state "App runing", -1 on failure. */
int sql_get_count_run_console(void);

#endif
