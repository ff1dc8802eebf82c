/* SRTP keys of a call: key making, the offer's and answer's crypto lines, the remote crypto
 * line, msg_set_crypto and the masking of keys in log lines. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "phone/cloak.h"
#include "core/pbx_itc.h"
#include "sip/pbx_sip.h"

// Keeps the SRTP state of a call in its srtp record, which both directions share. Fresh random
// keys are written into crypto lines and stored as local keys, while a remote line sets the tag,
// suite and remote key. An answer is built from that tag and suite, so the remote line has to be
// parsed first. Raw key bytes are wiped from the stack once they are encoded or checked.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define KEY_BYTES 30 /* 16-byte master key and 14-byte master salt */
// 30 bytes encode to 30 / 3 * 4 = 40 characters without padding, so a key buffer needs 41 with the
// terminator.
#define KEY_TEXT 40

static srtp_random_fn random_source;

void srtp_set_random_source(srtp_random_fn fn)
{
    random_source = fn;
}

static int make_key(char out[41])
{
    unsigned char raw[KEY_BYTES];
    int ok = (random_source ? random_source : RAND_bytes)(raw, sizeof raw) == 1 &&
             base64Encode(raw, sizeof raw, out, 41) == KEY_TEXT;
    OPENSSL_cleanse(raw, sizeof raw);
    if (!ok)
        out[0] = '\0';
    return ok ? 0 : -1;
}

// If either key fails, both buffers are wiped, so a caller never holds half a pair.
int srtp_make_keys(char key_a[41], char key_b[41])
{
    if (make_key(key_a) < 0 || make_key(key_b) < 0) {
        OPENSSL_cleanse(key_a, 41);
        OPENSSL_cleanse(key_b, 41);
        LOG_E("%s: random source failed: no SRTP keys\n", "srtp_make_keys");
        return -1;
    }
    return 0;
}

static void store(char field[42], const char *key)
{
    snprintf(field, 42, "%s", key);
}

char *srtp_crypto_lines(su_home_t *home, struct sip_call *call, int offer, const char *key_a, const char *key_b)
{
    const struct account_config *acc = &accounts[sip_call_account(call)];
    struct srtp_crypto *k = &call->srtp;
    if (offer) {
        int first_80 = strcmp(acc->crypto_suite1, SRTP_SUITE_80) == 0;
        store(k->local_key_80, key_a);
        store(k->local_key_32, key_b);
        if (strcmp(acc->crypto_suite2, "OFF") == 0)
            return su_sprintf(home, "a=crypto:1 %s inline:%s\n", acc->crypto_suite1, first_80 ? key_a : key_b);
        return su_sprintf(home, "a=crypto:1 %s inline:%s\na=crypto:2 %s inline:%s\n", acc->crypto_suite1,
                          first_80 ? key_a : key_b, acc->crypto_suite2, first_80 ? key_b : key_a);
    }
    // The answer repeats the tag of the accepted remote line and stores only the key of the chosen
    // suite.
    switch (k->suite) {
    case SRTP_AES_80:
        store(k->local_key_80, key_a);
        return su_sprintf(home, "a=crypto:%d %s inline:%s\n", k->tag, SRTP_SUITE_80, key_a);
    case SRTP_AES_32:
        store(k->local_key_32, key_b);
        return su_sprintf(home, "a=crypto:%d %s inline:%s\n", k->tag, SRTP_SUITE_32, key_b);
    default:
        LOG_W("%s: no acceptable crypto suite\n", "make_sdp");
        return su_strdup(home, "");
    }
}

void srtp_send_crypto(struct sip_call *call)
{
    // Both flags must be set to skip the message; a call with just one of them still sends its
    // record.
    if (!call || (call->flags & (CALL_NO_MEDIA | CALL_OUTGOING)) == (CALL_NO_MEDIA | CALL_OUTGOING))
        return;
    struct call_address to;
    memset(&to, 0, sizeof to);
    to.call_id = call->call_id;
    to.port = call->peer.port;
    snprintf(to.task, sizeof to.task, "%s", "pbx");
    /* The record holds keys: only its type and call go to the log. */
    LOG_D("%s: msg_set_crypto for call %08x\n", "srtp_send_crypto", call->call_id);
    if (sip_stack.task)
        itc_send_set_crypto(sip_stack.task, &to, &call->srtp);
}

static int suite_of(const char *name)
{
    // 23 characters span the whole suite name, including the final 80 or 32 that tells the two
    // apart. Case is ignored.
    if (strncasecmp(name, SRTP_SUITE_80, 23) == 0)
        return SRTP_AES_80;
    if (strncasecmp(name, SRTP_SUITE_32, 23) == 0)
        return SRTP_AES_32;
    return SRTP_NONE;
}

/* The key of a key parameter ("inline:KEY|lifetime"), checked: base64 of exactly 30 bytes
 * and no MKI, which the media engine cannot use. 0 and the key in out, else -1. */
static int key_of(const char *param, char out[41])
{
    if (strncmp(param, "inline:", 7) != 0)
        return -1;
    const char *key = param + 7;
    size_t len = strcspn(key, "|");
    if (len != KEY_TEXT)
        return -1;
    // Walks the sections after the key; a colon marks an MKI with its length. "|2^20" passes,
    // "|2^20|1:4" is refused.
    for (const char *rest = key + len; *rest == '|'; rest += 1 + strcspn(rest + 1, "|"))
        if (memchr(rest + 1, ':', strcspn(rest + 1, "|")))
            return -1;
    memcpy(out, key, KEY_TEXT);
    out[KEY_TEXT] = '\0';
    unsigned char raw[48];
    int n = base64DecodeRaw(out, raw, sizeof raw);
    OPENSSL_cleanse(raw, sizeof raw);
    return n == KEY_BYTES ? 0 : -1;
}

/* Tag, suite and key parameter of an attribute value; 0, or -1 when a part is missing. */
static int split_crypto(const char *value, long *tag, char suite[64], char param[200])
{
    // strtok_r writes into its input, so the split works on a copy, which is wiped afterwards
    // because it contains the key.
    char text[200];
    snprintf(text, sizeof text, "%s", value);
    char *save = NULL;
    char *t = strtok_r(text, " \t", &save);
    char *s = t ? strtok_r(NULL, " \t", &save) : NULL;
    char *p = s ? strtok_r(NULL, " \t", &save) : NULL;
    int ok = p != NULL;
    if (ok) {
        *tag = strtol(t, NULL, 10);
        snprintf(suite, 64, "%s", s);
        snprintf(param, 200, "%s", p);
    }
    OPENSSL_cleanse(text, sizeof text);
    return ok ? 0 : -1;
}

// Runs the same suite and key checks as crypto_attr_parse but leaves the call's record untouched.
int crypto_attr_usable(const char *value)
{
    long tag;
    char suite[64], param[200], key[41];
    if (!value || split_crypto(value, &tag, suite, param) < 0)
        return 0;
    int ok = suite_of(suite) != SRTP_NONE && key_of(param, key) == 0;
    OPENSSL_cleanse(param, sizeof param);
    OPENSSL_cleanse(key, sizeof key);
    return ok;
}

int crypto_attr_parse(const char *value, struct sip_call *call)
{
    long tag;
    char suite_name[64], param[200], key[41];
    if (!value || !call || split_crypto(value, &tag, suite_name, param) < 0)
        return 1;
    struct srtp_crypto *k = &call->srtp;
    // The lowest tag wins: after tag 1 is taken, tag 2 is ignored, while tag 1 arriving after tag
    // 2 replaces it.
    if (k->tag && tag > k->tag)
        return 1;
    k->tag = (int32_t)tag;
    int suite = suite_of(suite_name);
    int key_ok = suite != SRTP_NONE && key_of(param, key) == 0;
    OPENSSL_cleanse(param, sizeof param);
    if (!key_ok) {
        k->tag = 0;
        k->suite = SRTP_NONE;
        if (suite == SRTP_NONE)
            LOG_W("%s: unsupported crypto suite: %s \n", "crypto_attr_parse", suite_name);
        else
            LOG_W("%s: unusable key for crypto suite: %s \n", "crypto_attr_parse", suite_name);
        return 1;
    }
    k->suite = suite;
    store(suite == SRTP_AES_80 ? k->remote_key_80 : k->remote_key_32, key);
    OPENSSL_cleanse(key, sizeof key);
    if (call->flags != 0)
        srtp_send_crypto(call);
    return 0;
}

void sdp_mask_keys(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    // Masking works in place, so it is done on the copy and the caller's text keeps its keys. Text
    // beyond size - 1 characters is cut, and NULL gives an empty string.
    snprintf(out, size, "%s", text ? text : "");
    sip_trace_mask(out);
}
