/* The checks a multipart body passes before the stack's splitter sees it. */
#include "sip/stack/sip_multipart.h"

#include <sofia-sip/msg_header.h>
#include <sofia-sip/msg_mime.h>
#include <sofia-sip/msg_mime_protos.h>

#include <algorithm>
#include <string>

/* Part bodies stay free to hold binary data (ISUP); the rest of each delimiter line and the
 * header block after it must be text: a CR only before LF, no byte below 0x20 but tab. */
static bool part_headers_are_text(const std::string &text, const std::string &delim)
{
    size_t at = text.find(delim);
    while (at != std::string::npos) {
        size_t pos = at + delim.size();
        size_t next = text.find(delim, pos);
        size_t stop = std::min(text.find("\r\n\r\n", pos), std::min(next, text.size()));
        for (size_t i = pos; i < stop; i++) {
            unsigned char c = (unsigned char)text[i];
            if (c == '\r') {
                if (i + 1 >= text.size() || text[i + 1] != '\n')
                    return false;
            } else if (c < 0x20 && c != '\t' && c != '\n') {
                return false;
            }
        }
        at = next;
    }
    return true;
}

int multipart_splittable(msg_content_type_t const *c, const char *body, size_t len)
{
    const char *boundary = c ? msg_params_find(c->c_params, "boundary=") : NULL;
    if (!boundary || !body)
        return 0;
    std::string b(boundary);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"')
        b = b.substr(1, b.size() - 2);
    if (b.empty())
        return 0;
    const std::string delim = "--" + b;
    /* The splitter compares a whole delimiter at the body's start. */
    if (len < delim.size())
        return 0;
    return part_headers_are_text(std::string(body, len), delim);
}
