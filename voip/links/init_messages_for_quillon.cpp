/* Payload builders for the UI program: message summary, SIP MESSAGE, caller identity. */
#include "links/init_messages_for_quillon.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "links/send_message_to_modules.h"
#include "core/voip_log.h"

// Builds the byte layouts of three messages: voice mail state, a received SIP MESSAGE and a
// changed caller identity. Each builder writes the command byte first and the fields at fixed
// offsets, and zeroes the buffer beforehand so that unused bytes are defined. Two of them fill a
// buffer of the caller's, while the one with a text of variable length allocates its own and uses
// clearSIPMessageText to strip line breaks first.
#define LOG_SRC "init_messages_for_quillon"

/* The value after "name" at the start of a line (case-insensitive), or NULL. */
static const char *find_header_value(const char *text, const char *name)
{
    // Only line starts are compared, so the name must include its colon, and the same word in the
    // middle of a line is not taken. The result points into text at the character after the name,
    // spaces included.
    size_t n = strlen(name);
    for (const char *line = text; line && *line;) {
        if (strncasecmp(line, name, n) == 0)
            return line + n;
        line = strchr(line, '\n');
        if (line)
            line++;
    }
    return NULL;
}

static int contains_nocase(const char *hay, const char *needle)
{
    size_t n = strlen(needle);
    for (; *hay; hay++)
        if (strncasecmp(hay, needle, n) == 0)
            return 1;
    return 0;
}

int createNotifyVoiceMail(uint8_t *buf, int account, const char *body, size_t body_len)
{
    if (!buf || !body || body_len == 0) {
        LOG_E("%s(): Parsing failed", "createNotifyVoiceMail");
        return -1;
    }
    // The body need not end in a NUL, but strchr and sscanf need one, so the work is done on a
    // terminated copy.
    char *text = (char *)malloc(body_len + 1);
    if (!text)
        return -1;
    memcpy(text, body, body_len);
    text[body_len] = '\0';

    int32_t waiting = 0;
    // A body without this line is accepted and counts as nothing waiting; only a line with an
    // unusable word makes the function fail.
    const char *mw = find_header_value(text, "Messages-Waiting:");
    if (mw) {
        // One byte more than the 50 characters that the scan may store, for the NUL.
        char word[51] = {0};
        if (sscanf(mw, " %50s", word) != 1 ||
            (!contains_nocase(word, "yes") && !contains_nocase(word, "no"))) {
            LOG_E("%s(): Parsing failed", "createNotifyVoiceMail");
            // The copy has to be released on this early exit as well, and buf has not been written
            // yet.
            free(text);
            return -1;
        }
        waiting = contains_nocase(word, "yes") ? 1 : 0;
    }
    // Counts that sscanf does not reach stay 0. "Voice-Message: 2/8 (0/1)" gives 2, 8, 0 and 1,
    // while "2/8" alone gives 2, 8, 0 and 0.
    int counts[4] = {0, 0, 0, 0};
    const char *vm = find_header_value(text, "Voice-Message:");
    if (vm)
        sscanf(vm, " %d/%d (%d/%d)", &counts[0], &counts[1], &counts[2], &counts[3]);
    // mw and vm point into this copy and must not be used from here on.
    free(text);

    memset(buf, 0, NOTIFY_VOICE_MAIL_LEN);
    buf[0] = eNotifyVoiceMail;
    buf[1] = (uint8_t)account;
    // The flag takes bytes 2 to 5 and the four counts start at 6, 10, 14 and 18, so the last one
    // ends at byte 21 and the length is 22.
    ipc_put_u32(buf + 2, (uint32_t)waiting);
    for (int i = 0; i < 4; i++)
        ipc_put_u32(buf + 6 + 4 * i, (uint32_t)counts[i]);
    return NOTIFY_VOICE_MAIL_LEN;
}

char *clearSIPMessageText(const char *text, size_t text_len, size_t *out_len)
{
    // A NULL text is treated as empty and gives an empty string that must still be freed. The copy
    // can only shrink, so n + 1 bytes are enough.
    size_t n = text ? strnlen(text, text_len) : 0;
    char *copy = (char *)malloc(n + 1);
    if (!copy) {
        LOG_E("%s(): unable to allocate memory for cleared text buffer", "clearSIPMessageText");
        return NULL;
    }
    size_t k = 0;
    for (size_t i = 0; i < n; i++)
        if (text[i] != '\r' && text[i] != '\n')
            copy[k++] = text[i];
    copy[k] = '\0';
    if (out_len)
        *out_len = k;
    return copy;
}

uint8_t *init_msg_receive_sip_message(const char *from_user, const char *from_name,
                                      const char *to_user, const char *text, size_t text_len,
                                      uint32_t *out_len)
{
    size_t cleared_len = 0;
    char *cleared = clearSIPMessageText(text, text_len, &cleared_len);
    if (!cleared)
        return NULL;
    // The fixed part of 390 is 1 command byte, three names of 128, 4 bytes of length and the
    // closing NUL. A text "Hi" with CR and LF clears to 2 bytes, so the buffer has 392.
    size_t len = cleared_len + RECEIVE_SIP_MESSAGE_HEAD;
    uint8_t *buf = (uint8_t *)calloc(1, len);
    if (!buf) {
        LOG_E("%s(): unable to allocate memory for message buffer", "sendReceiveSIPMessage");
        free(cleared);
        return NULL;
    }
    buf[0] = eReceiveSIPMessage;
    ipc_put_text(buf + 1, 128, from_user);
    ipc_put_text(buf + 129, 128, from_name);
    ipc_put_text(buf + 257, 128, to_user);
    // The length stored here is that of the cleared text, without the NUL, and so differs from
    // text_len when line breaks were removed.
    ipc_put_u32(buf + 385, (uint32_t)cleared_len);
    // Copies no NUL; calloc has already zeroed the last byte of the buffer, which ends the text.
    memcpy(buf + 389, cleared, cleared_len);
    free(cleared);
    if (out_len)
        *out_len = (uint32_t)len;
    return buf;
}

int init_msg_change_credential(uint8_t *buf, uint32_t call_id, const char *name, const char *user,
                               const char *host)
{
    // Clears the whole message, so the caller's buffer must really have 389 bytes: 1 + 4 + 3 *
    // 128.
    memset(buf, 0, CHANGE_CREDENTIAL_LEN);
    buf[0] = eChangeCredential;
    ipc_put_u32(buf + 1, call_id);
    ipc_put_text(buf + 5, 128, name);
    ipc_put_text(buf + 133, 128, user);
    ipc_put_text(buf + 261, 128, host);
    return CHANGE_CREDENTIAL_LEN;
}
