/* Key events of the UI program: each becomes an inter-task message to "sip", a call of the
 * SIP engine, a command to the media engine or a configuration request. */
#include "links/process_key_phone.h"

#include <stdio.h>
#include <string.h>

#include "database/database.h"
#include "init_config/init_config.h"
#include "core/pbx_itc.h"
#include "core/pbx_ports.h"
#include "links/send_message_to_modules.h"
#include "core/sip_seams.h"

#define LOG_SRC "process_key_phone"
#include "core/voip_log.h"

/* Payload offsets (command byte = 0). */
enum {
    KPE_EVENT = 1,
    KPE_CALL_ID = 5,
    KPE_SECOND = 9,      /* second call id; digit or flag byte; forward number */
    KPE_CONF_FLAG = 13,
    KPE_NUMBER = 13,     /* 256 bytes */
    KPE_HOST = 269,      /* 256 bytes */
    KPE_PORT = 525,
    KPE_TEXT_SIZE = 256
};

static const struct {
    const char *name;
    uint32_t min_len; /* through the last fixed field the event reads; texts may end early */
} kpe_table[kpe_event_count] = {
    {"kpeKeyDigit", 10},          {"kpeOnHook", 5},           {"kpeOffHook", 5},
    {"kpeHold", 9},               {"kpeTransfer", 13},        {"kpeForward", 9},
    {"kpeAnswerCall", 9},         {"kpeMakeCall", 10},        {"kpeEndCall", 9},
    {"kpePickupCall", 10},        {"kpeAccount", 9},          {"kpeLocalConfCreate", 13},
    {"kpeLocalConfConnect", 13},  {"kpeLocalConfHold", 14},   {"kpeConnectToRemoteConf", 5},
    {"kpeAddCallToRemoteConf", 529}, {"kpeStartTest", 5},     {"kpeStopTest", 5},
    {"kpeConsoleEvent", 5},
};

char *getStringKpe(char *buf, size_t size, uint32_t event)
{
    snprintf(buf, size, "%s", event < kpe_event_count ? kpe_table[event].name : "kpeUnknown");
    return buf;
}

uint32_t kpe_min_len(uint32_t event)
{
    return event < kpe_event_count ? kpe_table[event].min_len : 5;
}

static int32_t field_i32(const uint8_t *payload, int off)
{
    return (int32_t)ipc_get_u32(payload + off);
}

/* A text field of KPE_TEXT_SIZE bytes at off, read no further than the payload's end and
 * never beyond size-1 characters. */
static void field_text(const uint8_t *payload, uint32_t len, int off, char *out, size_t size)
{
    size_t n = 0;
    while (off + n < len && n + 1 < size && n + 1 < KPE_TEXT_SIZE && payload[off + n])
        n++;
    memcpy(out, payload + off, n);
    out[n] = '\0';
}

static struct call_address to_sip(int32_t call_id)
{
    struct call_address to;
    memset(&to, 0, sizeof to);
    to.call_id = (uint32_t)call_id;
    snprintf(to.task, sizeof to.task, "sip");
    return to;
}

/* Index of current_account when it names an account with a line, else -1. */
static int current_account_index(void)
{
    int account = current_account - 1;
    return account >= 0 && account < VOIP_ACCOUNTS && pbx_get_line(account, NULL) ? account : -1;
}

static void on_transfer(const uint8_t *payload, uint32_t len)
{
    int account = current_account_index();
    if (account < 0) {
        LOG_W("%s: no line for account %d\n", "kpeTransfer", current_account);
        return;
    }
    char text[KPE_TEXT_SIZE];
    field_text(payload, len, KPE_NUMBER, text, sizeof text);
    char *user = text, *host = NULL;
    int port = 0;
    // The account's own profile decides the TLS default port.
    split_user_host_port(get_account_profile(account), text, &user, &host, &port);
    int32_t from = field_i32(payload, KPE_CALL_ID), target = field_i32(payload, KPE_SECOND);
    LOG_I("Try to transfer with fromCallId: %d, toCallId: %d, to number: %s\n", from, target, user);
    if (from == -1)
        return;
    pthread_mutex_lock(&sip_mutex);
    if (target == -1)
        transfer_call_to_number((uint32_t)from, user, host && host[0] ? host : NULL, port);
    else
        transfer_call_to_call((uint32_t)from, (uint32_t)target);
    pthread_mutex_unlock(&sip_mutex);
}

static void on_forward(const uint8_t *payload, uint32_t len)
{
    char number[KPE_TEXT_SIZE];
    field_text(payload, len, KPE_SECOND, number, sizeof number);
    int32_t call_id = field_i32(payload, KPE_CALL_ID);
    LOG_I("Forward with from call_id: %d, to number: %s\n", call_id, number);
    pthread_mutex_lock(&sip_mutex);
    forward_call((uint32_t)call_id, number);
    pthread_mutex_unlock(&sip_mutex);
}

static void on_account(const uint8_t *payload)
{
    int32_t index = field_i32(payload, KPE_CALL_ID);
    // Account records exist for 0..7 only; any other index would read past them later.
    if (index < 0 || index >= VOIP_ACCOUNTS) {
        LOG_E("%s: invalid account %d\n", "kpeAccount", index);
        return;
    }
    current_account = index + 1;
}

static void on_local_conf_create(const uint8_t *payload)
{
    int32_t ids[2] = {field_i32(payload, KPE_CALL_ID), field_i32(payload, KPE_SECOND)};
    if (ids[0] == ids[1]) {
        LOG_E("Not create conference: call_id(0x%08X) is the same", (uint32_t)ids[0]);
        return;
    }
    LOG_I("Attempt to create local conference: call_id(0x%08X) and call_id(0x%08X)", (uint32_t)ids[0],
          (uint32_t)ids[1]);
    for (int32_t id : ids) {
        call_row row;
        memset(&row, 0, sizeof row);
        // A held call is resumed; flash toggles, so an active call must not get one.
        if (sql_fill_call_fields(id, &row) == 0 && strcmp(row.status, "holded") == 0) {
            struct call_address to = to_sip(id);
            itc_send_flash(&pbx_task, &to);
        }
    }
}

static void on_local_conf_hold(const uint8_t *payload)
{
    int32_t first = field_i32(payload, KPE_CALL_ID), second = field_i32(payload, KPE_SECOND);
    struct call_address to = to_sip(first);
    itc_send_flash(&pbx_task, &to);
    to = to_sip(second);
    itc_send_flash(&pbx_task, &to);
    sendLocalConference(2, (uint32_t)first, (uint32_t)second, payload[KPE_CONF_FLAG]);
}

static void on_connect_to_remote_conf(void)
{
    int account = current_account_index();
    if (account < 0)
        return;
    const struct sip_profile *p = get_profile(get_account_profile(account));
    if (p->remote_conference)
        LOG_I("Create call to conference server (%s)", p->conf_host);
}

static void on_add_call_to_remote_conf(const uint8_t *payload, uint32_t len)
{
    char number[KPE_TEXT_SIZE], host[KPE_TEXT_SIZE];
    field_text(payload, len, KPE_NUMBER, number, sizeof number);
    if (!number[0])
        return;
    field_text(payload, len, KPE_HOST, host, sizeof host);
    int32_t call_id = field_i32(payload, KPE_CALL_ID);
    int32_t port = field_i32(payload, KPE_PORT);
    LOG_I("Try to transfer with fromCallId: %d, toNumber: %s, toHost: %s, toPort: %d\n", call_id, number,
          host[0] ? host : "<NULL>", port);
    if (call_id == -1)
        return;
    pthread_mutex_lock(&sip_mutex);
    transfer_call_to_number((uint32_t)call_id, number, host[0] ? host : NULL, port);
    pthread_mutex_unlock(&sip_mutex);
}

void process_key_phone(const uint8_t *data, uint32_t len)
{
    if (!data || len < 5) {
        LOG_W("%s: short eKeyPhone (%u bytes)\n", "process_key_phone", (unsigned)len);
        return;
    }
    const uint8_t *payload = data - 1; // offsets below are payload offsets, as the UI lays them out
    uint32_t event = ipc_get_u32(payload + KPE_EVENT);
    char name[32];
    LOG_D("Receive message \"eKeyPhone (%d) %s\" from Quillon", (int)event, getStringKpe(name, sizeof name, event));
    if (len < kpe_min_len(event)) {
        LOG_W("%s: short eKeyPhone %s (%u bytes, %u needed), dropped\n", "process_key_phone", name,
              (unsigned)len, (unsigned)kpe_min_len(event));
        return;
    }
    int32_t call_id = field_i32(payload, KPE_CALL_ID);
    struct call_address to = to_sip(call_id);
    switch (event) {
    case kpeKeyDigit:
        itc_send_digit(&pbx_task, &to, (char)payload[KPE_SECOND]);
        break;
    case kpeHold:
        itc_send_flash(&pbx_task, &to);
        break;
    case kpeTransfer:
        on_transfer(payload, len);
        break;
    case kpeForward:
        on_forward(payload, len);
        break;
    case kpeAnswerCall:
        itc_send_answer(&pbx_task, &to);
        break;
    case kpeMakeCall:
        /* The UI program has inserted the Calls row; the engine reads the number from it.
         * Byte [9] is the UI's pickup flag (a BLF or Pickup key on a ringing line), never a
         * service flag: the UI follows the call, so the engine must report it and pick up the
         * ringing dialog as the account's pickup mode says. */
        sql_inc_calls_count();
        itc_send_call(&pbx_task, &to, 0, payload[KPE_SECOND] ? CALL_KIND_PICKUP : CALL_KIND_PLAIN, NULL);
        break;
    case kpeEndCall:
        itc_send_clear_ex(&pbx_task, &to, 2, 0);
        break;
    case kpePickupCall: {
        /* Byte [9] is the UI's pickup kind (1 the monitored party, 2 a group), not a service
         * flag: a picked-up call is followed by the UI like any call, so it is no service call
         * (those are hung up 3 s after the answer and never reported), and its INVITE asks for
         * the ringing dialog by Replaces where the account's pickup mode says so. */
        char number[KPE_TEXT_SIZE];
        field_text(payload, len, KPE_NUMBER, number, sizeof number);
        sql_inc_calls_count();
        itc_send_call(&pbx_task, &to, 0, CALL_KIND_PICKUP, number);
        break;
    }
    case kpeAccount:
        on_account(payload);
        break;
    case kpeLocalConfCreate:
        on_local_conf_create(payload);
        break;
    case kpeLocalConfConnect:
        sendLocalConference(0, (uint32_t)call_id, (uint32_t)field_i32(payload, KPE_SECOND), 0);
        break;
    case kpeLocalConfHold:
        on_local_conf_hold(payload);
        break;
    case kpeConnectToRemoteConf:
        on_connect_to_remote_conf();
        break;
    case kpeAddCallToRemoteConf:
        on_add_call_to_remote_conf(payload, len);
        break;
    case kpeStartTest:
    case kpeStopTest:
        // No task of this program plays test tones; a send to "tone" would only stall the
        // main loop for a second.
        LOG_D("%s: no tone task, ignored\n", name);
        break;
    case kpeConsoleEvent: {
        static const char *const console[] = {"config.Console"};
        request_subtrees(console, 1);
        break;
    }
    default:
        LOG_E("Unknown event from Quillon");
        break;
    }
}
