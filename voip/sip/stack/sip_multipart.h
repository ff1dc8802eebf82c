/* Which multipart bodies the stack's splitter may be handed: it reads past a body shorter than
 * its first delimiter and asserts on part headers that hold control bytes. */
#ifndef VOIP_SIP_MULTIPART_H
#define VOIP_SIP_MULTIPART_H

#include <stddef.h>

#include <sofia-sip/msg_mime.h>

/* 1 when the body may go to msg_multipart_parse under content type c, 0 when c names no
 * boundary or the body is one the splitter mishandles. */
int multipart_splittable(msg_content_type_t const *c, const char *body, size_t len);

#endif
