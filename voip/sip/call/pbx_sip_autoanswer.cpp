/* Auto-answer: the request's marking in header texts, and the two timers (the asked delay,
 * then a short tone) that answer a marked call without the user. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/pbx_itc.h"
#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

// Marks a call for automatic answering from header text, then answers it in two timed steps.
// detect_autoanswer writes kind, delay and mute into the call record. When autoanswer_timer runs
// out, autoanswer_call puts any active call on hold if priority allows, starts the tone if
// configured and arms autoanswer_tone_timer. That second timer stops the tone and sends the answer
// message to the "sip" task. Both timer callbacks take sip_mutex before touching the record, while
// autoanswer_call takes no lock itself.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define AUTOANSWER_TONE_MS 350
#define AUTOANSWER_TONE 1

// The values index the texts in kind_text, so both must change together. AA_NONE has to stay 0
// because detect_autoanswer tests the kind as a truth value.
enum autoanswer_kind { AA_NONE = 0, AA_INTERCOM = 1, AA_UNCONDITIONAL = 2, AA_TALK_EVENT = 3 };

static const char *kind_text(uint32_t kind)
{
    static const char *const texts[] = {"none", "intercom", "unconditional", "notify_event_talk"};
    return kind <= AA_TALK_EVENT ? texts[kind] : "unknown";
}

/* The words of text outside <...>: runs of letters and digits, lower-cased, at most max. */
static int words_of(const char *text, char words[][24], int max)
{
    int n = 0, depth = 0;
    const char *p = text;
    while (*p && n < max) {
        if (*p == '<') {
            depth++;
            p++;
            continue;
        }
        if (*p == '>' && depth > 0) {
            depth--;
            p++;
            continue;
        }
        // Punctuation separates words, so "ring-answer" and "Ring Answer" both yield "ring",
        // "answer". A '>' without an open '<' also ends up here and is skipped.
        if (depth > 0 || !isalnum((unsigned char)*p)) {
            p++;
            continue;
        }
        size_t len = 0;
        while (isalnum((unsigned char)p[len]))
            len++;
        // A run of 24 characters or more is dropped, as the terminator needs the last byte. p
        // still moves past the whole run below, so its tail is not read as a new word.
        if (len < sizeof words[0]) {
            for (size_t i = 0; i < len; i++)
                words[n][i] = (char)tolower((unsigned char)p[i]);
            words[n][len] = '\0';
            n++;
        }
        p += len;
    }
    return n;
}

/* 1 when the words ask for answering: "auto", "intercom", "ringanswer", or the pairs
 * "ring answer" and "alert autoanswer". */
static int asks_in_words(const char *text)
{
    char words[64][24];
    int n = words_of(text, words, 64);
    for (int i = 0; i < n; i++) {
        if (!strcmp(words[i], "auto") || !strcmp(words[i], "intercom") || !strcmp(words[i], "ringanswer"))
            return 1;
        // Pairs must be neighbours in the word list: ";info=alert-autoanswer" gives "info",
        // "alert", "autoanswer" and matches at the second word. The i + 1 < n test keeps the last
        // word from being compared with an unfilled entry.
        if (i + 1 < n && ((!strcmp(words[i], "ring") && !strcmp(words[i + 1], "answer")) ||
                          (!strcmp(words[i], "alert") && !strcmp(words[i + 1], "autoanswer"))))
            return 1;
    }
    return 0;
}

/* The answer-after parameter outside <...>: its position after the '=', or NULL. */
static const char *answer_after(const char *text)
{
    // Compared without regard to case over its 13 characters. The character before it must not be
    // a letter or digit, so a longer name ending in the same text does not match.
    static const char key[] = "answer-after=";
    int depth = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '<')
            depth++;
        else if (*p == '>' && depth > 0)
            depth--;
        else if (depth == 0 && strncasecmp(p, key, sizeof key - 1) == 0 &&
                 (p == text || !isalnum((unsigned char)p[-1])))
            return p + sizeof key - 1;
    }
    return NULL;
}

// Returns 1 when the call is marked, now or by an earlier text. The first marking wins: later
// texts change neither kind, delay nor mute. Words are tried before the parameter and leave
// autoanswer_delay as it was.
int detect_autoanswer(const char *text, struct sip_call *call)
{
    if (!call)
        return 0;
    if (call->autoanswer_kind || !text)
        return call->autoanswer_kind != 0;
    int account = sip_call_account(call);
    if (asks_in_words(text)) {
        call->autoanswer_kind = AA_INTERCOM;
        call->autoanswer_mute = (uint32_t)accounts[account].intercom.mute;
        return 1;
    }
    const char *after = answer_after(text);
    if (!after)
        return 0;
    call->autoanswer_kind = AA_INTERCOM;
    // "answer-after=5" gives 5, while an empty value, a sign or a letter after the '=' gives 0.
    // Where long has 64 bits, 3000000000 turns negative in the cast and the next test makes it 0.
    call->autoanswer_delay = isdigit((unsigned char)*after) ? (int32_t)strtol(after, NULL, 10) : 0;
    if (call->autoanswer_delay < 0)
        call->autoanswer_delay = 0;
    call->autoanswer_mute = (uint32_t)accounts[account].intercom.mute;
    return 1;
}

// Takes the address of the field so that it is cleared together with the timer. A second call on
// the same field then does nothing.
static void destroy_timer(su_timer_t **t)
{
    if (*t) {
        su_timer_destroy(*t);
        *t = NULL;
    }
}

/* GenTone and Priority flags of the kind for the call's account. */
static void kind_flags(const struct sip_call *call, int *tone, int *priority)
{
    *tone = *priority = 0;
    // Without an endpoint there is no account to read, so both flags stay 0: no tone, and an
    // active call is not displaced.
    if (!call->endpoint)
        return;
    const struct account_config *acc = &accounts[call->endpoint->index];
    switch (call->autoanswer_kind) {
    case AA_INTERCOM: *tone = acc->intercom.tone; *priority = acc->intercom.priority; break;
    case AA_UNCONDITIONAL: *tone = acc->autoanswer.tone; *priority = acc->autoanswer.priority; break;
    case AA_TALK_EVENT: *tone = acc->notify_events.tone; *priority = acc->notify_events.priority; break;
    default: break;
    }
}

// Expects a valid call, with sip_mutex held when it comes from the timer callback. It does not
// answer by itself; it only starts the tone period whose end sends the answer.
void autoanswer_call(struct sip_call *call)
{
    LOG_I("%s, call id: 0x%08X", "autoanswer_call", call->call_id);
    int tone = 0, priority = 0;
    kind_flags(call, &tone, &priority);
    call_row active;
    memset(&active, 0, sizeof active);
    if (sql_find_active_call(&active) > 0 && active.id > 0) {
        // An active call is interrupted only when the kind's priority flag is set. Otherwise the
        // function leaves before any tone or tone timer, and the new call is not answered from
        // here.
        if (!priority) {
            LOG_I("auto answer canceled for call id 0x%08X. Reason: low priority", call->call_id);
            return;
        }
        sql_set_call_hold(active.id);
        sendCallHold((uint32_t)active.id);
        self_hold((uint32_t)active.id, active.account, 1);
    }
    LOG_I("%s: call id: 0x%08x, autoanswer type: %s, gen tone: %s ", "play_autoanswer_tone", call->call_id,
          kind_text(call->autoanswer_kind), tone ? "enabled" : "disabled");
    if (tone)
        sendPlayTone(AUTOANSWER_TONE);
    // An earlier tone timer must go before the field is overwritten, or it would still fire with
    // this record and could no longer be destroyed through it.
    destroy_timer(&call->autoanswer_tone_timer);
    call->autoanswer_tone_timer = su_timer_create(su_root_task(sip_stack.root), AUTOANSWER_TONE_MS);
    // The timer carries the bare record pointer, so self_call_destroy has to destroy it before the
    // record's memory is released. It is armed even with the tone disabled, since its expiry sends
    // the answer.
    su_timer_set(call->autoanswer_tone_timer, autoanswer_tone_expired, (su_timer_arg_t *)call);
    destroy_timer(&call->autoanswer_timer);
}

/* Timers run on the stack thread; the dispatcher's lock is not held there. */
void autoanswer_timer_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    pthread_mutex_lock(&sip_mutex);
    struct sip_call *call = (struct sip_call *)arg;
    LOG_I("Autoanswer now");
    // Passes when flags is 0 or CALL_ALERTED is set. A record with other flags but without
    // CALL_ALERTED is left alone.
    if (call && !(call->flags && !(call->flags & CALL_ALERTED))) {
        autoanswer_call(call);
        // Needed for the low priority return of autoanswer_call, which leaves before its own
        // destroy. After the full path the field is already NULL and this does nothing.
        destroy_timer(&call->autoanswer_timer);
    }
    pthread_mutex_unlock(&sip_mutex);
}

void autoanswer_tone_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    pthread_mutex_lock(&sip_mutex);
    struct sip_call *call = (struct sip_call *)arg;
    // The user may have answered, or the call may have moved on, during the 350 ms of the tone.
    // Only a call still marked CALL_ALERTED gets the answer message.
    if (call && (call->flags & CALL_ALERTED)) {
        sendStopTone();
        // The "sip" task answers it: the pbx task has no handler for msg_answer.
        struct call_address to;
        memset(&to, 0, sizeof to);
        to.call_id = call->call_id;
        to.port = call->endpoint ? call->endpoint->index : 0;
        snprintf(to.task, sizeof to.task, "sip");
        itc_send_answer(sip_stack.task, &to);
    } else {
        LOG_W("Trying to stop autoanswer tone, when call is already answered!");
    }
    if (call)
        destroy_timer(&call->autoanswer_tone_timer);
    pthread_mutex_unlock(&sip_mutex);
}
