/* The method table: each CWMP message with its element names, handler and generated codec. */
#ifndef TR069_CWMP_METHODS_H
#define TR069_CWMP_METHODS_H

#include <stdint.h>

struct soap;
struct CwmpContext;

struct CwmpCodec {
    void *(*get)(struct soap *s, const char *tag);            /* decode into soap memory */
    void (*serialize)(struct soap *s, const void *body);      /* mark for serialisation */
    int (*put)(struct soap *s, const void *body, const char *tag);
    void *(*dup)(struct soap *to, const void *body);           /* deep copy into another arena */
};

struct CwmpMethod {
    uint32_t type;
    const char *name;
    int (*handler)(CwmpContext *ctx, void *request);
    const char *request_element;
    const char *response_element;
    CwmpCodec request;
    CwmpCodec response;
};

/* The Download and Upload handlers queue through these (0, or -1 when the request cannot be
 * stored); unset, a request is only logged. */
extern int (*cwmp_transfer_download_request)(CwmpContext *ctx, const void *request);
extern int (*cwmp_transfer_upload_request)(CwmpContext *ctx, const void *request);

const CwmpMethod *cwmp_method_by_type(uint32_t type);
/* The row whose request (is_request set) or response element the tag names. */
const CwmpMethod *cwmp_method_by_tag(struct soap *s, const char *tag, int *is_request);

#endif
