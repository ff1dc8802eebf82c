/* Bodies checked before the stack's SDP parser and multipart splitter see them. */
#include "sip/stack/sip_body_guard.h"

#include <dlfcn.h>
#include <string.h>

#include <sofia-sip/msg_mime.h>
#include <sofia-sip/sdp.h>

#include "sip/stack/sip_multipart.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* A byte of a token in SDP's grammar. */
static bool sdp_token_char(unsigned char c)
{
    return c > 0x20 && c < 0x7f && !strchr("\"(),/:;<=>?@[\\]", c);
}

/* The stack's parser reads a format list of any protocol but RTP/AVP and RTP/SAVP as tokens
 * and stops advancing at a byte that starts none ('@', a lone '/', a control byte) or at a
 * tab left after the protocol, allocating an empty format each turn; its other fields fail
 * cleanly. Formats are tokens and fields are separated by single spaces, so a media line held
 * to that loses nothing a peer may send. */
static bool media_line_parseable(const char *line, size_t len)
{
    for (size_t k = 0; k < len; k++) {
        unsigned char c = (unsigned char)line[k];
        if (c == ' ' || sdp_token_char(c))
            continue;
        /* port/count and proto/profile */
        if (c == '/' && k > 0 && k + 1 < len && sdp_token_char((unsigned char)line[k - 1]) &&
            sdp_token_char((unsigned char)line[k + 1]))
            continue;
        return false;
    }
    return true;
}

int sdp_media_lines_parseable(const char *sdp, size_t len)
{
    /* The parser copies up to the first NUL and splits lines at CR or LF. */
    const char *nul = (const char *)memchr(sdp, 0, len);
    if (nul)
        len = (size_t)(nul - sdp);
    size_t i = 0;
    while (i < len) {
        size_t end = i;
        while (end < len && sdp[end] != '\r' && sdp[end] != '\n')
            end++;
        size_t at = i;
        while (at < end && (sdp[at] == ' ' || sdp[at] == '\t'))
            at++;
        if (end - at >= 2 && sdp[at] == 'm' && sdp[at + 1] == '=' && !media_line_parseable(sdp + at + 2, end - at - 2))
            return 0;
        i = end + 1;
    }
    return 1;
}

template <typename Fn> static Fn stack_function(const char *name)
{
    return (Fn)dlsym(RTLD_NEXT, name);
}

/* The stack's own entry points are found in the libraries loaded after the program. */
extern "C" sdp_parser_t *sdp_parse(su_home_t *home, char const msg[], issize_t msgsize, int flags)
{
    typedef sdp_parser_t *(*parse_fn)(su_home_t *, char const *, issize_t, int);
    static const parse_fn stack_parse = stack_function<parse_fn>("sdp_parse");
    if (msg && !sdp_media_lines_parseable(msg, msgsize == -1 ? strlen(msg) : (size_t)msgsize)) {
        LOG_W("SDP with a media line the stack cannot parse, refused\n");
        /* The stack's parser of no text: a parser in its error state. */
        return stack_parse(home, NULL, 0, flags);
    }
    return stack_parse(home, msg, msgsize, flags);
}

extern "C" msg_multipart_t *msg_multipart_parse(su_home_t *home, msg_content_type_t const *c, msg_payload_t *pl)
{
    typedef msg_multipart_t *(*split_fn)(su_home_t *, msg_content_type_t const *, msg_payload_t *);
    static const split_fn stack_split = stack_function<split_fn>("msg_multipart_parse");
    if (pl && !multipart_splittable(c, pl->pl_data, pl->pl_len)) {
        LOG_W("multipart body the stack cannot split, refused\n");
        return NULL;
    }
    return stack_split(home, c, pl);
}

int sip_body_guard_installed(void)
{
    return dlsym(RTLD_DEFAULT, "sdp_parse") == (void *)&sdp_parse &&
           dlsym(RTLD_DEFAULT, "msg_multipart_parse") == (void *)&msg_multipart_parse;
}
