/* The dialog-info parser of BLF NOTIFYs (expat) and the dialog list it keeps: each reported
 * dialog becomes a SIPDialogs row, and the pickup screen hears of it through IPC 161. */
#include <expat.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/sip_header.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/subscription/pbx_sip_blf.h"

// Turns a dialog-info document into changes of the dialog list, the SIPDialogs rows and the pickup
// notices. blf_parse_xml resets the shared parse state ps and runs expat, whose handlers fill ps
// as elements open and text arrives. document_start decides from the version whether the document
// counts, and each closing dialog tag hands the collected values to blf_add_update_dialog. Nothing
// here takes a lock: ps, the list and the stored version depend on the caller holding
// config_mutex. The pickup functions at the end search the same list for a ringing dialog.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

struct blf_dialog *blf_dialog_list;

/* Valid during one blf_parse_xml call. */
static struct {
    // Number of open elements. on_start compares it before counting the new element, on_text sees
    // it afterwards: a state element is matched at depth 2 and its text at depth 3, an identity at
    // 3 and its text at 4.
    int depth;
    int entry;
    int account;
    // Points at the entry's version in blf_subscriptions, so what document_start writes outlasts
    // the parse.
    int *version;
    int ignore, restart;
    const char *monitored;
    char dialog_id[256];
    uint32_t direction, state;
    int side; /* 0 local, 1 remote, -1 none */
    char display[2][256];
    char number[2][256];
    // Owned by ps until blf_add_update_dialog moves it into a record; what is left over is freed
    // at the end of the parse.
    char *replaces;
    /* The dialogs this document named so far, each with the furthest state it gave. */
    struct {
        char id[256];
        uint32_t state;
    } seen[32];
    int seen_count;
} ps;

const char *blf_state_name(uint32_t state)
{
    // Indexed by enum blf_state, so the two must change together; a value past the end gives
    // "unknown" instead of a read beyond the table.
    static const char *const names[] = {"none", "terminated", "trying", "proceeding", "early", "confirmed"};
    return state < sizeof names / sizeof names[0] ? names[state] : "unknown";
}

const char *blf_direction_name(uint32_t direction)
{
    static const char *const names[] = {"none", "initiator", "recipient"};
    return direction < sizeof names / sizeof names[0] ? names[direction] : "unknown";
}

// A dialog without a direction counts as an incoming one. For a dialog that the watched phone
// started this is false, and its local and remote identities are not collected.
static int watches_recipient(void)
{
    return ps.direction == BLF_DIR_NONE || ps.direction == BLF_RECIPIENT;
}

static const char *or_unknown(const char *s)
{
    return s[0] ? s : "UNKNOWN";
}

/* The text goes into an INVITE as a header of its own: it must be exactly one Replaces. */
int replaces_is_safe(const char *text)
{
    // A CR or LF would end the header line early and start another one, so control characters are
    // refused before the parser sees the text.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 0x20 || *p == 0x7f)
            return 0;
    su_home_t home[1] = {SU_HOME_INIT(home)};
    sip_replaces_t *r = sip_replaces_make(home, text);
    // A pickup needs the call-id and both tags to name one dialog, so a text that parses but lacks
    // one of them is refused too. The parsed header lives in the local home and goes with it.
    int ok = r && r->rp_call_id && r->rp_to_tag && r->rp_from_tag;
    su_home_deinit(home);
    return ok;
}

static void free_dialog(struct blf_dialog *d)
{
    free(d->replaces);
    free(d);
}

// Does nothing for a record that has no row, and clearing row_id makes a second call harmless. The
// terminated notice is sent without asking pickup_wanted. The record itself stays in the list:
// unlinking and freeing it is up to the caller.
void blf_dialog_drop_row(struct blf_dialog *d)
{
    if (!d || !d->row_id)
        return;
    sql_delete_notify_dialog(d->row_id);
    sendNotifyDialog(d->row_id, BLF_TERMINATED);
    d->row_id = 0;
}

void blf_dialogs_free_all(void)
{
    while (blf_dialog_list) {
        struct blf_dialog *d = blf_dialog_list;
        blf_dialog_list = d->next;
        free_dialog(d);
    }
}

static void unlink_dialog(struct blf_dialog *d)
{
    // Walks the links rather than the records, so the head is removed the same way as one in the
    // middle. The record must be unlinked before free_dialog, or the list would keep a dangling
    // pointer.
    for (struct blf_dialog **p = &blf_dialog_list; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            return;
        }
}

static void drop_entry_dialogs(int entry)
{
    // After a removal p stays where it is, because the link it points to already leads to the next
    // record; advancing as well would skip one.
    for (struct blf_dialog **p = &blf_dialog_list; *p;) {
        struct blf_dialog *d = *p;
        if (d->entry != entry) {
            p = &d->next;
            continue;
        }
        blf_dialog_drop_row(d);
        *p = d->next;
        free_dialog(d);
    }
}

static struct blf_dialog *find_dialog(int entry, const char *id)
{
    // The id alone is not enough: two keys may report the same dialog id, and each entry keeps its
    // own record.
    for (struct blf_dialog *d = blf_dialog_list; d; d = d->next)
        if (d->entry == entry && strcmp(d->dialog_id, id) == 0)
            return d;
    return NULL;
}

/* Pickup notices go only for the listed numbers when a list is set; config_mutex held. */
static int pickup_wanted(const char *monitored)
{
    if (!voip_cfg.pickup_notification.enabled)
        return 0;
    int n = voip_cfg.pickup_notification.count;
    if (n <= 0)
        return 1;
    for (int i = 0; i < n; i++)
        if (voip_cfg.pickup_notification.numbers[i] && strcmp(voip_cfg.pickup_notification.numbers[i], monitored) == 0)
            return 1;
    return 0;
}

/* The table's texts hold 127 characters: longer ones are cut there. */
static void copy_cut(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

static void store_row(struct blf_dialog *d)
{
    notify_dialog row;
    memset(&row, 0, sizeof row);
    row.id = d->row_id;
    copy_cut(row.dialog_id, sizeof row.dialog_id, d->dialog_id);
    copy_cut(row.monitored_number, sizeof row.monitored_number, d->monitored_number);
    copy_cut(row.local_name, sizeof row.local_name, d->local_name);
    copy_cut(row.local_number, sizeof row.local_number, d->local_number);
    copy_cut(row.remote_name, sizeof row.remote_name, d->remote_name);
    copy_cut(row.remote_number, sizeof row.remote_number, d->remote_number);
    row.direct = (int32_t)d->direction;
    row.state = (int32_t)d->state;
    if (d->row_id) {
        sql_update_notify_dialog(&row);
    } else {
        sql_insert_notify_dialog(blf_subscriptions[d->entry].row_id, &row);
        // An insert that yields no positive id leaves row_id at 0, so the next report of this
        // dialog tries the insert again instead of updating a row that does not exist.
        d->row_id = row.id > 0 ? row.id : 0;
    }
}

static void clear_parsed_identities(void)
{
    memset(ps.display, 0, sizeof ps.display);
    memset(ps.number, 0, sizeof ps.number);
}

/* How far a dialog has come: trying, proceeding, early, confirmed, terminated; an unknown
 * state is the least. */
static int progress(uint32_t state)
{
    // Terminated is 1 in the enum, below trying, but it is the end of a dialog, so it ranks as 6,
    // above confirmed at 5.
    return state == BLF_TERMINATED ? BLF_CONFIRMED + 1 : (int)state;
}

/* A server that merges its publications of one line can list a dialog twice in a document, a
 * stale copy after the current one (a dialog only moves on): true for a copy that this
 * document already passed; otherwise the dialog's state in the document is noted. */
static int stale_copy(void)
{
    for (int i = 0; i < ps.seen_count; i++) {
        if (strcmp(ps.seen[i].id, ps.dialog_id) != 0)
            continue;
        // If the document gave confirmed (5) and now lists the same id as early (4), the copy is
        // stale. An equal state is no step back and is processed again.
        if (progress(ps.state) < progress(ps.seen[i].state))
            return 1;
        ps.seen[i].state = ps.state;
        return 0;
    }
    // Once 32 ids are noted, further ones are not remembered, and their repeated copies are
    // applied in document order.
    if (ps.seen_count < (int)(sizeof ps.seen / sizeof ps.seen[0])) {
        snprintf(ps.seen[ps.seen_count].id, sizeof ps.seen[0].id, "%s", ps.dialog_id);
        ps.seen[ps.seen_count++].state = ps.state;
    }
    return 0;
}

// Runs at the end of a dialog element, when its attributes, state and identities are all in ps. A
// stale copy changes nothing, a terminated dialog loses its row and record, and any other state
// creates or updates the record, stores its row and may notify the pickup screen.
static void blf_add_update_dialog(void)
{
    if (stale_copy()) {
        LOG_I("BLF subscription: dialog %s for number %s listed again as %s, behind its state earlier in the "
              "document: passed over",
              ps.dialog_id, ps.monitored, blf_state_name(ps.state));
        clear_parsed_identities();
        return;
    }
    struct blf_dialog *d = find_dialog(ps.entry, ps.dialog_id);
    if (ps.state == BLF_TERMINATED) {
        if (!d) {
            LOG_I("BLF subscription: dialog %s for number %s is not exist, but terminated", ps.dialog_id, ps.monitored);
        } else {
            d->state = BLF_TERMINATED;
            LOG_I("BLF subscription: delete dialog %s for number %s (structure number %d)", ps.dialog_id, ps.monitored,
                  ps.entry);
            blf_dialog_drop_row(d);
            // Has to be compared before the unlinking, since afterwards d is no longer the head in
            // either case.
            if (d == blf_dialog_list)
                LOG_I("Terminated first blf_dialog from structure number %d (number %s)", ps.entry, ps.monitored);
            else
                LOG_I("blf_dialog in the middle terminated from structure number %d (number %s)", ps.entry,
                      ps.monitored);
            unlink_dialog(d);
            free_dialog(d);
        }
        clear_parsed_identities();
        return;
    }
    int added = !d;
    if (!d) {
        d = (struct blf_dialog *)calloc(1, sizeof *d);
        if (!d) {
            LOG_E("%s(): memory allocation error", "blf_add_update_dialog");
            return;
        }
        d->entry = ps.entry;
        d->account = ps.account;
        snprintf(d->dialog_id, sizeof d->dialog_id, "%s", ps.dialog_id);
    }
    d->state = ps.state;
    d->direction = ps.direction;
    // The text changes owner here: without clearing ps.replaces the end of the parse would free
    // memory the record still uses. If the report brought no new text, the record keeps its
    // earlier one.
    if (ps.replaces) {
        free(d->replaces);
        d->replaces = ps.replaces;
        ps.replaces = NULL;
    }
    snprintf(d->monitored_number, sizeof d->monitored_number, "%s", ps.monitored);
    d->local_number[0] = 0;
    if (watches_recipient()) {
        // The caller's and the callee's identity matter only while the phone rings, so they are
        // filled in at early and emptied in other states. A missing local number is replaced by
        // the watched number, while a missing local name leaves the earlier one standing.
        if (d->state == BLF_EARLY) {
            if (ps.display[0][0])
                snprintf(d->local_name, sizeof d->local_name, "%s", ps.display[0]);
            snprintf(d->local_number, sizeof d->local_number, "%s", ps.number[0][0] ? ps.number[0] : ps.monitored);
            snprintf(d->remote_name, sizeof d->remote_name, "%s", ps.display[1]);
            snprintf(d->remote_number, sizeof d->remote_number, "%s", ps.number[1]);
        } else {
            d->local_name[0] = d->remote_name[0] = d->remote_number[0] = 0;
        }
        LOG_I("BLF subscription: local user name: %s, number: %s", or_unknown(d->local_name), or_unknown(d->local_number));
        LOG_I("BLF subscription: remote user name: %s, number: %s", or_unknown(d->remote_name),
              or_unknown(d->remote_number));
    }
    clear_parsed_identities();
    // The row is stored before the notice goes out, because a new dialog gets the row_id that the
    // notice carries only from the insert.
    store_row(d);
    if (pickup_wanted(d->monitored_number))
        sendNotifyDialog(d->row_id, (uint8_t)d->state);
    // A new record goes to the tail to keep the report order. report_entry relies on it when
    // states tie (the later one wins), and pickup_dialog takes the first match.
    if (added) {
        struct blf_dialog **p = &blf_dialog_list;
        while (*p)
            p = &(*p)->next;
        *p = d;
    }
    LOG_I("BLF subscription: dialog %s for number %s was %s", d->dialog_id, ps.monitored, added ? "added" : "updated");
    LOG_I("BLF subscription number %d, state: %s, direction: %s", ps.entry, blf_state_name(d->state),
          blf_direction_name(d->direction));
}

static void document_start(const char **attrs)
{
    int full = 0, gap = 0, have_version = 0, v = 0;
    int *s = ps.version;
    for (int i = 0; attrs[i]; i += 2) {
        const char *name = attrs[i], *value = attrs[i + 1];
        if (strcmp(name, "state") == 0 && strncmp(value, "full", 4) == 0) {
            full = 1;
        } else if (strcmp(name, "version") == 0) {
            have_version = 1;
            v = atoi(value);
            // With 4 stored, version 5 is the expected next one and is taken, 7 leaves a gap, and
            // 4 or 3 is a repeat or older and gets the document ignored. A stored -1 accepts any
            // version.
            if (*s == -1) {
                *s = v;
            } else if (*s + 1 < v) {
                gap = 1;
            } else if (*s + 1 > v) {
                LOG_E("incorrect dialog version for subscription for number %s, ignore!", ps.monitored);
                ps.ignore = 1;
            } else {
                *s = v;
            }
        }
    }
    // Judged after the loop because the attributes may come in either order. A full document
    // carries the complete picture, so a gap before it does no harm; a partial one cannot be
    // applied on top of missing changes and asks for a new subscription.
    if (gap && !full) {
        LOG_E("incorrect dialog version for subscription for number %s, need restart subscription!", ps.monitored);
        ps.ignore = 1;
        ps.restart = 1;
    }
    if (!full)
        return;
    *s = have_version ? v : 0;
    // An ignored document must leave the list alone, so this return comes before the entry's old
    // dialogs are dropped. Dropping them is what makes a full document a replacement: dialogs it
    // no longer lists would otherwise stay forever.
    if (ps.ignore)
        return;
    LOG_I("BLF subscription: recieved full dialogs info for number: %s", ps.monitored);
    LOG_I("BLF subscription: all dialogs for number %s were deleted, info prepared to update", ps.monitored);
    drop_entry_dialogs(ps.entry);
}

static void dialog_start(const char **attrs)
{
    ps.direction = BLF_DIR_NONE;
    ps.dialog_id[0] = 0;
    const char *call_id = NULL, *local_tag = NULL, *remote_tag = NULL;
    for (int i = 0; attrs[i]; i += 2) {
        const char *name = attrs[i], *value = attrs[i + 1];
        if (strcmp(name, "direction") == 0) {
            if (strcmp(value, "initiator") == 0)
                ps.direction = BLF_INITIATOR;
            else if (strcmp(value, "recipient") == 0)
                ps.direction = BLF_RECIPIENT;
        } else if (strncmp(name, "id", 2) == 0) {
            snprintf(ps.dialog_id, sizeof ps.dialog_id, "%s", value);
        } else if (strncmp(name, "ca", 2) == 0) {
            call_id = value;
        } else if (strncmp(name, "lo", 2) == 0) {
            local_tag = value;
        } else if (strncmp(name, "re", 2) == 0) {
            remote_tag = value;
        }
    }
    if (!call_id || !local_tag || !remote_tag || !ps.dialog_id[0])
        return;
    free(ps.replaces);
    // The fixed parts take 8 bytes for the to-tag label, 10 for the from-tag label and 1 for the
    // terminating zero, 19 in all, so 32 leaves room.
    size_t n = strlen(call_id) + strlen(local_tag) + strlen(remote_tag) + 32;
    ps.replaces = (char *)malloc(n);
    if (!ps.replaces)
        return;
    /* The tags are the watched phone's view of its dialog, and that phone is where the pickup's
     * INVITE goes: it compares to-tag with its local tag and from-tag with its remote one. */
    snprintf(ps.replaces, n, "%s;to-tag=%s;from-tag=%s", call_id, local_tag, remote_tag);
    if (!replaces_is_safe(ps.replaces)) {
        LOG_W("BLF subscription: dialog %s: call-id and tags make no single Replaces, not kept for pickup",
              ps.dialog_id);
        free(ps.replaces);
        ps.replaces = NULL;
    }
}

static void XMLCALL on_start(void *data, const char *name, const char **attrs)
{
    (void)data;
    if (ps.depth == 0 && strncmp(name, "dialog-info", 11) == 0) {
        document_start(attrs);
    } else if (ps.depth == 1 && strcmp(name, "dialog") == 0) {
        dialog_start(attrs);
    } else if (ps.depth == 2) {
        if (watches_recipient() && strcmp(name, "local") == 0)
            ps.side = 0;
        else if (watches_recipient() && strcmp(name, "remote") == 0)
            ps.side = 1;
        else if (strcmp(name, "state") == 0)
            ps.state = BLF_NONE;
    } else if (ps.depth == 3 && watches_recipient() && strcmp(name, "identity") == 0 && ps.side >= 0) {
        char *display = ps.display[ps.side];
        display[0] = 0;
        // The display name was emptied first, so an identity without this attribute does not keep
        // the name of an earlier one on the same side.
        for (int i = 0; attrs[i]; i += 2)
            if (strcmp(attrs[i], "display") == 0)
                snprintf(display, sizeof ps.display[0], "%s", attrs[i + 1]);
    }
    ps.depth++;
}

static void XMLCALL on_end(void *data, const char *name)
{
    (void)data;
    ps.depth--;
    // Outside local and remote, side is -1 and on_start takes no display name. The handlers keep
    // running through an ignored document, but its dialogs end at the check of ps.ignore below.
    if ((strcmp(name, "local") == 0 || strcmp(name, "remote") == 0) && watches_recipient())
        ps.side = -1;
    else if (strcmp(name, "dialog") == 0 && !ps.ignore)
        blf_add_update_dialog();
}

/* The state tokens and the URI scheme are matched without regard to case: a registrar may
 * report a new dialog as "Trying". */
static int begins(const char *text, int len, const char *word)
{
    // expat's text has no terminating zero, so the length is checked before the comparison reads
    // that many characters.
    size_t n = strlen(word);
    return (size_t)len >= n && strncasecmp(text, word, n) == 0;
}

static void XMLCALL on_text(void *data, const char *text, int len)
{
    (void)data;
    if (ps.depth == 3) {
        static const struct { const char *word; uint32_t state; } states[] = {
            {"trying", BLF_TRYING},       {"proceeding", BLF_PROCEEDING}, {"early", BLF_EARLY},
            {"confirmed", BLF_CONFIRMED}, {"terminated", BLF_TERMINATED},
        };
        // None of the words is the beginning of another, so at most one matches and the order of
        // the table does not matter.
        for (const auto &s : states)
            if (begins(text, len, s.word))
                ps.state = s.state;
    } else if (ps.depth == 4 && watches_recipient() && begins(text, len, "sip:")) {
        // The user part: after "sip:" up to the "@" (or the end of the text).
        const char *user = text + 4;
        int n = 0;
        // From "sip:1001@host" the count stops at the "@" with n = 4 and gives "1001". The limit
        // of 255 leaves room for the terminating zero in the 256-byte buffer.
        while (4 + n < len && user[n] != '@' && n < 255)
            n++;
        char *out = ps.number[ps.side == 0 ? 0 : 1];
        if (n == 0)
            snprintf(out, 256, "UNKNOWN");
        else
            snprintf(out, 256, "%.*s", n, user);
        LOG_I("%s(): %s user identity number: %s", "parseUserIdentityContentNumber", ps.side == 0 ? "local" : "remote",
              out);
    }
}

void blf_parse_xml(int entry, int account, const char *monitored, const char *body, size_t len, int *ignore,
                   int *restart)
{
    memset(&ps, 0, sizeof ps);
    ps.entry = entry;
    ps.account = account;
    ps.version = &blf_subscriptions[entry].version;
    ps.monitored = monitored;
    ps.side = -1;
    XML_Parser parser = XML_ParserCreate(NULL);
    if (parser) {
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        // The whole body goes in as one final piece. The handlers act while expat reads, so
        // dialogs closed before a syntax error have already changed the list and the rows; the
        // error is logged but does not set ignore.
        if (XML_Parse(parser, body, (int)len, 1) == XML_STATUS_ERROR)
            LOG_W("%s(): %s\n", "blf_parse_xml", XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
    }
    free(ps.replaces);
    ps.replaces = NULL;
    *ignore = ps.ignore;
    *restart = ps.restart;
}

/* The first early dialog of user that a pickup may take (the watched phone is called, or the
 * report names no side); with_replaces: only one that names its dialog for a Replaces. */
static const struct blf_dialog *pickup_dialog(const char *user, int with_replaces)
{
    if (!user)
        return NULL;
    for (const struct blf_dialog *d = blf_dialog_list; d; d = d->next)
        if ((d->replaces || !with_replaces) && strcmp(d->monitored_number, user) == 0 &&
            (d->direction == BLF_DIR_NONE || d->direction == BLF_RECIPIENT) && d->state == BLF_EARLY)
            return d;
    return NULL;
}

// The returned text still belongs to the dialog record. A later NOTIFY can replace or free it, so
// it has to be used or copied before config_mutex is released.
const char *blf_pickup_replaces(const char *user)
{
    const struct blf_dialog *d = pickup_dialog(user, 1);
    return d ? d->replaces : NULL;
}

// Also true for a ringing dialog without a Replaces text, so a yes here does not promise that
// blf_pickup_replaces returns one.
int blf_pickup_ringing(const char *user)
{
    return pickup_dialog(user, 0) != NULL;
}
