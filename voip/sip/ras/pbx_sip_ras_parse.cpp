/* The feature-event parser (expat): which services a server report names, which it reports
 * switched on, their forward numbers and the no-reply time; one document or the feature-event
 * parts of a multipart body. */
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/msg_header.h>
#include <sofia-sip/msg_mime.h>
#include <sofia-sip/msg_mime_protos.h>

#include "sip/ras/pbx_sip_ras.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define MULTIPART_BOUNDARY "unique-boundary-1"
#define MULTIPART_MARK "--" MULTIPART_BOUNDARY

/* Shared by all documents of one body. */
struct ras_parse_record {
    uint8_t present;
    uint8_t current; /* services of the event element being read */
    uint8_t active;
    char element[256]; /* last element opened at depth 1 */
    char number[3][128];
    int32_t ring_duration;
    int depth;       /* per document; the root is depth 0 */
    char text[256];  /* character data of the current depth-1 element */
    size_t text_len;
};

static int begins(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

/* The lowest forward service among bits, or -1. */
static int lowest_forward(uint8_t bits)
{
    for (int s = VAS_CFU; s <= VAS_CFNR; s++)
        if (bits & RAS_BIT(s))
            return s;
    return -1;
}

static void on_start(void *data, const XML_Char *name, const XML_Char **attrs)
{
    (void)attrs;
    struct ras_parse_record *r = (struct ras_parse_record *)data;
    if (r->depth == 1) {
        uint8_t bit = 0;
        if (begins(name, "callerIDProvided"))
            bit = RAS_BIT(VAS_CLIR);
        else if (begins(name, "doNotDisturbOn") || begins(name, "forwardDND"))
            bit = RAS_BIT(VAS_DND);
        r->present |= bit;
        r->current |= bit;
        snprintf(r->element, sizeof r->element, "%s", name);
        r->text_len = 0;
        r->text[0] = 0;
    }
    r->depth++;
}

/* The whole text of a depth-1 element (expat may hand it over in pieces). */
static void on_element_text(struct ras_parse_record *r)
{
    char *t = r->text;
    while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n')
        t++;
    size_t n = strlen(t);
    while (n && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\r' || t[n - 1] == '\n'))
        t[--n] = 0;
    if (!t[0])
        return;
    static const struct { const char *name; int service; } types[] = {
        {"forwardImmediate", VAS_CFU}, {"forwardBusy", VAS_CFB}, {"forwardNoAns", VAS_CFNR}};
    for (const auto &ty : types) {
        if (strcmp(t, ty.name) == 0) {
            r->present |= RAS_BIT(ty.service);
            r->current |= RAS_BIT(ty.service);
            return;
        }
    }
    if (strcmp(t, "true") == 0) {
        r->active |= r->current & (uint8_t)-r->current; // the lowest bit set
        return;
    }
    int s = lowest_forward(r->current);
    if ((begins(r->element, "forwardDN") || begins(r->element, "forwardTo")) && s >= 0)
        snprintf(r->number[s], sizeof r->number[s], "%s", t);
    else if (begins(r->element, "ringDuration") && (r->current & RAS_BIT(VAS_CFNR)))
        r->ring_duration = (int32_t)strtol(t, NULL, 10);
}

static void on_text(void *data, const XML_Char *s, int len)
{
    struct ras_parse_record *r = (struct ras_parse_record *)data;
    if (r->depth != 2 || len <= 0)
        return;
    size_t room = sizeof r->text - 1 - r->text_len;
    size_t n = (size_t)len < room ? (size_t)len : room;
    memcpy(r->text + r->text_len, s, n);
    r->text_len += n;
    r->text[r->text_len] = 0;
}

static void on_end(void *data, const XML_Char *name)
{
    struct ras_parse_record *r = (struct ras_parse_record *)data;
    if (r->depth == 2) {
        on_element_text(r);
        r->text_len = 0;
        r->text[0] = 0;
    }
    r->depth--;
    if (begins(name, "ForwardingEvent") || begins(name, "DoNotDisturbEvent") || begins(name, "callerIDProvided"))
        r->current = 0;
}

static int parse_document(struct ras_parse_record *r, const char *text, size_t len)
{
    XML_Parser p = XML_ParserCreate(NULL);
    if (!p) {
        LOG_E("%s(): can't allocate memory!", "parse_ras_notify_xml_payload");
        return -1;
    }
    r->depth = 0;
    r->text_len = 0;
    r->text[0] = 0;
    XML_SetUserData(p, r);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    int rc = 0;
    if (XML_Parse(p, text, (int)len, 1) == XML_STATUS_ERROR) {
        LOG_W("%s(): %s", "parse_ras_notify_xml_payload", XML_ErrorString(XML_GetErrorCode(p)));
        rc = -1;
    }
    XML_ParserFree(p);
    return rc;
}

/* The XML document of a part: from its declaration at the start of a line to the part's end. */
static const char *part_document(const char *data, size_t len, size_t *doc_len)
{
    static const char decl[] = "<?xml version=";
    const size_t n = sizeof decl - 1;
    for (size_t i = 0; i + n <= len; i++) {
        if ((i == 0 || data[i - 1] == '\n' || data[i - 1] == '\r') && strncasecmp(data + i, decl, n) == 0) {
            *doc_len = len - i;
            return data + i;
        }
    }
    return NULL;
}

static int is_feature_event(const msg_multipart_t *m)
{
    return m->mp_content_type && m->mp_content_type->c_type &&
           strcasecmp(m->mp_content_type->c_type, RAS_CONTENT_TYPE) == 0;
}

/* Each feature-event part parsed whole; any such part without a document spoils the body. */
static int parse_parts(struct ras_parse_record *r, const msg_multipart_t *mp)
{
    // Documents are checked for all parts before any is parsed: a bad body applies nothing.
    for (const msg_multipart_t *m = mp; m; m = m->mp_next) {
        size_t doc_len = 0;
        if (is_feature_event(m) &&
            (!m->mp_payload || !part_document((const char *)m->mp_payload->pl_data, m->mp_payload->pl_len, &doc_len))) {
            LOG_W("%s(): feature-event part without a document", "parse_ras_notify_xml_payload");
            return -1;
        }
    }
    int rc = 0;
    for (const msg_multipart_t *m = mp; m && rc == 0; m = m->mp_next) {
        if (!is_feature_event(m))
            continue;
        size_t doc_len = 0;
        const char *doc = part_document((const char *)m->mp_payload->pl_data, m->mp_payload->pl_len, &doc_len);
        rc = parse_document(r, doc, doc_len);
    }
    return rc;
}

static int parse_multipart(struct ras_parse_record *r, const char *text, size_t len, const char *content_type)
{
    // Every part is an XML document, which holds no NUL; the stack's multipart parser aborts
    // the program on some bodies with one.
    if (memchr(text, 0, len)) {
        LOG_W("%s(): multipart body holds a NUL byte, not read", "parse_ras_notify_xml_payload");
        return -1;
    }
    su_home_t home[1] = {SU_HOME_INIT(home)};
    msg_content_type_t *c = content_type ? msg_content_type_make(home, content_type) : NULL;
    // The body began with this boundary: it is the one to use when the header names none.
    if (!c || !msg_params_find(c->c_params, "boundary="))
        c = msg_content_type_make(home, "multipart/mixed;boundary=" MULTIPART_BOUNDARY);
    msg_payload_t *pl = msg_payload_create(home, text, (isize_t)len);
    msg_multipart_t *mp = c && pl ? msg_multipart_parse(home, c, pl) : NULL;
    int rc = -1;
    if (mp)
        rc = parse_parts(r, mp);
    else
        LOG_W("%s(): multipart body not readable", "parse_ras_notify_xml_payload");
    su_home_deinit(home);
    return rc;
}

/* The record's findings into out when the body was usable. */
static int finish(const struct ras_parse_record *r, int rc, struct ras_notify_data *out)
{
    if (rc == 0) {
        out->active = r->active;
        out->present = r->present;
        for (int s = 0; s < 3; s++)
            if (r->number[s][0])
                snprintf(out->number[s], sizeof out->number[s], "%s", r->number[s]);
        if (r->ring_duration)
            out->cfnr_timeout = r->ring_duration;
    }
    LOG_I("%s(): ras_on_mask: 0x%x, ras_en_mask: 0x%x", "parse_ras_notify_xml_payload", out->present, out->active);
    return rc;
}

int parse_ras_notify_parts(const msg_multipart_t *parts, struct ras_notify_data *out)
{
    if (!parts || !out) {
        LOG_E("%s(): invalid pointers!", "parse_ras_notify_xml_payload");
        return -1;
    }
    struct ras_parse_record *r = (struct ras_parse_record *)calloc(1, sizeof *r);
    if (!r) {
        LOG_E("%s(): can't allocate memory!", "parse_ras_notify_xml_payload");
        return -1;
    }
    int rc = finish(r, parse_parts(r, parts), out);
    free(r);
    return rc;
}

int parse_ras_notify_xml_payload(const char *text, size_t len, const char *content_type,
                                 struct ras_notify_data *out)
{
    if (!text || !len || !out) {
        LOG_E("%s(): invalid pointers!", "parse_ras_notify_xml_payload");
        return -1;
    }
    struct ras_parse_record *r = (struct ras_parse_record *)calloc(1, sizeof *r);
    if (!r) {
        LOG_E("%s(): can't allocate memory!", "parse_ras_notify_xml_payload");
        return -1;
    }
    int rc;
    if (len < sizeof MULTIPART_MARK - 1 || strncasecmp(text, MULTIPART_MARK, sizeof MULTIPART_MARK - 1) != 0) {
        LOG_W("%s(): is not multy content", "parse_ras_notify_xml_payload");
        rc = parse_document(r, text, len);
    } else {
        rc = parse_multipart(r, text, len, content_type);
    }
    rc = finish(r, rc, out);
    free(r);
    return rc;
}
