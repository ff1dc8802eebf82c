/* Method table, request handlers, faults. */
#include "cwmp/cwmp_methods.h"

#include <stdlib.h>
#include <string.h>

#include <deque>

#include "cwmp/cwmp.h"
#include "cwmp_H.h"
#include "model/datamodel.h"
#include "model/pattern.h"
#include "client/trace.h"

// Maps CWMP message types to their element names, codecs and handlers, and answers the requests
// the ACS sends. A received element is looked up by tag and a known type by number;
// cwmp_handle_request then calls the row's handler, which builds its answer in session temporaries
// and passes it to cwmp_send. A handler that cannot serve a request records a fault in the context
// and returns -1, and cwmp_send_fault later turns that record into a Fault message. Reboot and
// factory reset are only scheduled here, so their answers go out before the action runs.
#define CODEC(T)                                                                                          \
    static void *get_##T(struct soap *s, const char *tag) { return soap_get_##T(s, nullptr, tag, nullptr); } \
    static void ser_##T(struct soap *s, const void *b) { soap_serialize_##T(s, (const struct T *)b); }      \
    static int put_##T(struct soap *s, const void *b, const char *tag)                                   \
    {                                                                                                     \
        return soap_put_##T(s, (const struct T *)b, tag, nullptr);                                        \
    }                                                                                                     \
    static void *dup_##T(struct soap *to, const void *b) { return cwmp__dup_##T(to, nullptr, (const struct T *)b); }
// The order get, serialize, put, dup must match the codec fields of CwmpMethod, since the table
// fills them by position.
#define C(T) {get_##T, ser_##T, put_##T, dup_##T}
// For a message without a body: there is nothing to parse, write or copy.
#define NO_CODEC {nullptr, nullptr, nullptr, nullptr}

CODEC(cwmp__GetRPCMethods)
CODEC(cwmp__GetRPCMethodsResponse)
CODEC(cwmp__GetParameterValues)
CODEC(cwmp__GetParameterValuesResponse)
CODEC(cwmp__Reboot)
CODEC(cwmp__RebootResponse)
CODEC(cwmp__Download)
CODEC(cwmp__DownloadResponse)
CODEC(cwmp__Upload)
CODEC(cwmp__UploadResponse)
CODEC(cwmp__FactoryReset)
CODEC(cwmp__FactoryResetResponse)
CODEC(cwmp__Inform)
CODEC(cwmp__InformResponse)
CODEC(cwmp__TransferComplete)
CODEC(cwmp__TransferCompleteResponse)
CODEC(CwmpFaultEnvelope)

static int handle_get_rpc_methods(CwmpContext *ctx, void *request);
static int handle_get_parameter_values(CwmpContext *ctx, void *request);
static int handle_reboot(CwmpContext *ctx, void *request);
static int handle_download(CwmpContext *ctx, void *request);
static int handle_upload(CwmpContext *ctx, void *request);
static int handle_factory_reset(CwmpContext *ctx, void *request);

// One row per message, with the request codec before the response codec. A null handler marks a
// message the client does not serve as a request; a row with a handler is also announced by
// GetRPCMethods, so adding one changes that answer. The Fault row uses the same element and codec
// on both sides.
static const CwmpMethod methods[] = {
    {MSG_GET_RPC_METHODS, "GetRPCMethods", handle_get_rpc_methods, "cwmp:GetRPCMethods", "cwmp:GetRPCMethodsResponse",
     C(cwmp__GetRPCMethods), C(cwmp__GetRPCMethodsResponse)},
    {MSG_GET_PARAMETER_VALUES, "GetParameterValues", handle_get_parameter_values, "cwmp:GetParameterValues",
     "cwmp:GetParameterValuesResponse", C(cwmp__GetParameterValues), C(cwmp__GetParameterValuesResponse)},
    {MSG_REBOOT, "Reboot", handle_reboot, "cwmp:Reboot", "cwmp:RebootResponse", C(cwmp__Reboot),
     C(cwmp__RebootResponse)},
    {MSG_DOWNLOAD, "Download", handle_download, "cwmp:Download", "cwmp:DownloadResponse", C(cwmp__Download),
     C(cwmp__DownloadResponse)},
    {MSG_UPLOAD, "Upload", handle_upload, "cwmp:Upload", "cwmp:UploadResponse", C(cwmp__Upload),
     C(cwmp__UploadResponse)},
    {MSG_FACTORY_RESET, "FactoryReset", handle_factory_reset, "cwmp:FactoryReset", "cwmp:FactoryResetResponse",
     C(cwmp__FactoryReset), C(cwmp__FactoryResetResponse)},
    {MSG_INFORM, "Inform", nullptr, "cwmp:Inform", "cwmp:InformResponse", C(cwmp__Inform), C(cwmp__InformResponse)},
    {MSG_TRANSFER_COMPLETE, "TransferComplete", nullptr, "cwmp:TransferComplete", "cwmp:TransferCompleteResponse",
     C(cwmp__TransferComplete), C(cwmp__TransferCompleteResponse)},
    {MSG_FAULT, "Fault", nullptr, "SOAP-ENV:Fault", "SOAP-ENV:Fault", C(CwmpFaultEnvelope), C(CwmpFaultEnvelope)},
    {MSG_EMPTY, "Empty", nullptr, "", "", NO_CODEC, NO_CODEC},
};

// Null for a type without a row, MSG_NONE among them, so callers must check the result.
const CwmpMethod *cwmp_method_by_type(uint32_t type)
{
    for (const auto &m : methods)
        if (m.type == type)
            return &m;
    return nullptr;
}

// Finds the row whose request or response element matches the tag, and reports through is_request
// which of the two it was. When nothing matches it returns null and leaves is_request untouched.
const CwmpMethod *cwmp_method_by_tag(struct soap *s, const char *tag, int *is_request)
{
    for (const auto &m : methods) {
        // The Empty row has no element name, so it can only be found by type.
        if (!m.request_element[0])
            continue;
        if (soap_match_tag(s, tag, m.request_element) == SOAP_OK) {
            *is_request = m.type != MSG_FAULT;
            return &m;
        }
        if (soap_match_tag(s, tag, m.response_element) == SOAP_OK) {
            *is_request = 0;
            return &m;
        }
    }
    return nullptr;
}

const char *cwmp_method_name(uint32_t type)
{
    const CwmpMethod *m = cwmp_method_by_type(type);
    return m ? m->name : "unknown";
}

/* Faults */

static const struct {
    // Fault codes with a fixed side: 0 blames the server, 1 the client. The entry for a code
    // overrides the default type the caller passes.
    int code;
    uint8_t type;
} fault_types[] = {{9000, 0}, {9001, 0}, {9002, 0}, {9003, 1}, {9004, 0}, {9005, 1}, {9006, 1},
                   {9007, 1}, {9008, 1}, {9009, 0}, {9010, 0}, {9011, 0}, {9012, 0}, {9013, 0}};

// Records the fault for later sending and always returns -1, so a handler can return the call
// directly. Code 9005 with default type 0 still ends as 1 (Client) because the table lists it; a
// code outside the table keeps the default. A second call replaces the first fault.
int cwmp_set_fault(CwmpContext *ctx, int code, const char *string, int default_type)
{
    ctx->fault.code = code;
    ctx->fault.type = (uint8_t)default_type;
    for (const auto &f : fault_types)
        if (f.code == code)
            ctx->fault.type = f.type;
    // Only the pointer is kept, so the text must live until the fault is sent; the callers here
    // pass literals.
    ctx->fault.string = string;
    return -1;
}

int cwmp_fault_pending(CwmpContext *ctx)
{
    return ctx->fault.code > 0;
}

// Turns the recorded fault into a Fault envelope: the CWMP code and text go into the detail, the
// outer faultcode names the side at fault. If a temporary cannot be allocated, it returns -1 and
// the fault stays pending.
int cwmp_send_fault(CwmpContext *ctx)
{
    cwmp__Fault *f = (cwmp__Fault *)cwmp_temp_alloc(ctx, sizeof *f);
    FaultDetail *d = (FaultDetail *)cwmp_temp_alloc(ctx, sizeof *d);
    CwmpFaultEnvelope *e = (CwmpFaultEnvelope *)cwmp_temp_alloc(ctx, sizeof *e);
    if (!f || !d || !e)
        return -1;
    f->FaultCode = (unsigned)ctx->fault.code;
    // Copied into the temporaries, with an empty string for null, before the record is cleared
    // below.
    f->FaultString = cwmp_temp_strdup(ctx, ctx->fault.string ? ctx->fault.string : "");
    d->cwmp__Fault = f;
    // For example, 9003 gives "Client" and 9010 gives "Server"; a default type above 1 on an
    // unlisted code gives "Unknown".
    e->faultcode = (char *)(ctx->fault.type == 0 ? "Server" : ctx->fault.type == 1 ? "Client" : "Unknown");
    e->faultstring = (char *)"CWMP fault";
    e->detail = d;
    /* Cleared first: the answer to this Fault may record a fault of its own. */
    ctx->fault = {};
    return cwmp_send(ctx, MSG_FAULT, 0, e);
}

// Dispatches by type. A type without a row is logged and returns 0 with no fault, while a known
// message that has no handler, such as Inform, records fault 9000.
int cwmp_handle_request(CwmpContext *ctx, uint32_t type, void *body)
{
    const CwmpMethod *m = cwmp_method_by_type(type);
    INFO("Message of type %s\n", m ? m->name : "unknown");
    if (!m)
        return 0;
    if (!m->handler) {
        ERROR("Can't handle %s request\n", m->name);
        return cwmp_set_fault(ctx, 9000, "Can't handle this request", 0);
    }
    return m->handler(ctx, body);
}

// An answer to one of the client's own messages confirms delivery, so the events it reported can
// be cleared. The masks differ: the Inform mask 0x195F leaves out bit 128, EV_TRANSFER_COMPLETE,
// which stays until the TransferComplete answer clears it through 0x6080. Other types return -1.
int cwmp_handle_response(CwmpContext *ctx, uint32_t type)
{
    DEBUG("Trying, to handle response of type %d\n", (int)type);
    if (type == MSG_INFORM)
        return cwmp_clear_events(ctx, EVENTS_CLEARED_BY_INFORM_RESPONSE);
    if (type == MSG_TRANSFER_COMPLETE)
        return cwmp_clear_events(ctx, EVENTS_CLEARED_BY_TRANSFER_COMPLETE_RESPONSE);
    ERROR("Can't handle responce for type %d\n", (int)type);
    return -1;
}

/* Handlers */

static int handle_get_rpc_methods(CwmpContext *ctx, void *)
{
    int n = 0;
    // Counts just the rows with a handler, so the list holds what the client can serve. The fill
    // below must use the same test, or the index would not end at 0.
    for (const auto &m : methods)
        n += m.handler != nullptr;
    char **list = (char **)cwmp_temp_alloc(ctx, sizeof(char *) * (size_t)n);
    if (!list)
        return -1;
    /* Filled from the end: the list reads in reverse table order. */
    int i = n;
    // With six handlers, GetRPCMethods lands in slot 5 and FactoryReset in slot 0.
    for (const auto &m : methods)
        if (m.handler)
            list[--i] = (char *)m.name;
    cwmp__GetRPCMethodsResponse *r = (cwmp__GetRPCMethodsResponse *)cwmp_temp_alloc(ctx, sizeof *r);
    if (!r)
        return -1;
    r->MethodList.__ptrstring = list;
    r->MethodList.__size = n;
    return cwmp_send(ctx, MSG_GET_RPC_METHODS, 0, r);
}

/* Values of one name list through the data model, in the session temporaries. Shared by the
 * GetParameterValues answer and the Inform parameter list. */
static void add_value(CwmpContext *ctx, cwmp__ParameterValueStruct *pv, const char *name, PatternNode *node)
{
    // The name is copied because the caller's string may go before the answer has been written.
    pv->Name = cwmp_temp_strdup(ctx, name);
    char *value = nullptr;
    if (node)
        dm_get_value(ctx->data_model, name, node->line, &value);
    // A value that could not be read is sent as an empty string, so the item is not left null for
    // that reason.
    pv->Value.__item = value ? value : cwmp_temp_strdup(ctx, "");
    pv->Value.xsi__type = node ? (char *)pattern_type_name(node->type) : nullptr;
}

void (*cwmp_before_inform_values)(CwmpContext *ctx);
void (*cwmp_after_inform_values)(CwmpContext *ctx);

// Builds the Inform parameter list from session_parameters, in the order of that list. Names
// missing from the pattern are kept with an empty value, so the list has one entry per name.
// Returns -1 only when the array cannot be allocated.
int pattern_inform_values(CwmpContext *ctx, ParameterValueList *out)
{
    // Set first, so a failure leaves the caller with a valid empty list.
    out->__size = 0;
    out->__ptrParameterValueStruct = nullptr;
    size_t n = ctx->session_parameters.size();
    /* Never a null array: an empty list still carries its arrayType. */
    cwmp__ParameterValueStruct *pv =
        (cwmp__ParameterValueStruct *)cwmp_temp_alloc(ctx, sizeof *pv * (n ? n : 1));
    if (!pv)
        return -1;
    // The hooks are optional. The allocation check comes earlier, so once the first hook has run
    // the second is reached as well.
    if (cwmp_before_inform_values)
        cwmp_before_inform_values(ctx);
    // The value reads are bracketed by dm_start_params and dm_stop_params; keep any new read
    // between them.
    dm_start_params(ctx->data_model);
    int i = 0;
    for (const std::string &name : ctx->session_parameters) {
        PatternNode *node = pattern_find(ctx, name.c_str());
        if (node) {
            add_value(ctx, &pv[i], name.c_str(), node);
        } else {
            /* Not in the pattern: an empty string, still typed as the encoding requires. */
            pv[i].Name = cwmp_temp_strdup(ctx, name.c_str());
            pv[i].Value.__item = cwmp_temp_strdup(ctx, "");
            pv[i].Value.xsi__type = (char *)"xsd:string";
        }
        i++;
    }
    dm_stop_params(ctx->data_model);
    if (cwmp_after_inform_values)
        cwmp_after_inform_values(ctx);
    out->__ptrParameterValueStruct = pv;
    out->__size = i;
    return 0;
}

void (*cwmp_before_get_values)(CwmpContext *ctx);
void (*cwmp_after_get_values)(CwmpContext *ctx);

// Works in two passes: first each requested name is expanded into pattern nodes, then the values
// are read into an array sized from the result. A fault in either pass means no response is sent
// and -1 is returned with the fault still pending.
static int handle_get_parameter_values(CwmpContext *ctx, void *request)
{
    cwmp__GetParameterValues *req = (cwmp__GetParameterValues *)request;
    if (cwmp_before_get_values)
        cwmp_before_get_values(ctx);
    int count = req->ParameterNames.__size;
    DEBUG("ParameterNames size is %d (@ %p)\n", count, (void *)req->ParameterNames.__ptrstring);
    std::deque<PatternName> names;
    bool any = false, partial = false;
    // Stops at the first name that raises a fault, since the answer will be that fault whatever
    // the other names give.
    for (int i = 0; i < count && !cwmp_fault_pending(ctx); i++) {
        const char *name = req->ParameterNames.__ptrstring[i] ? req->ParameterNames.__ptrstring[i] : "";
        DEBUG("Loop %d of %d (@ %p)\n", i + 1, count, (void *)name);
        size_t len = strlen(name);
        // A trailing dot asks for everything below an object, which may legitimately be empty.
        if (len && name[len - 1] == '.')
            partial = true;
        /* The walk lists a name's expansion newest first, which reads in file order; the
         * requested names keep their own order. */
        std::deque<PatternName> one;
        if (pattern_get_names(ctx, name, &one, 100) == 0) {
            any = true;
            names.insert(names.end(), one.begin(), one.end());
        }
    }
    int result = 0;
    // Fault 9005 needs every name to fail and none to be a partial path. A lone "A.B" that matches
    // nothing is refused, a lone "A.B." gets an empty list, and one good name among bad ones is
    // enough for an answer.
    if (!cwmp_fault_pending(ctx) && !any && !partial)
        result = cwmp_set_fault(ctx, 9005, "Couldn't get parameter name", 0);
    if (!cwmp_fault_pending(ctx)) {
        int n = 0;
        // The expansion can hold nodes other than parameters, which have no value to send. The
        // filling loop repeats this test, and the two must agree or the array would be overrun.
        for (const auto &pn : names)
            n += pn.node->kind == PATTERN_PARAMETER;
        DEBUG("Number of parameters found in pnlist: %d\n", n);
        cwmp__GetParameterValuesResponse *r = (cwmp__GetParameterValuesResponse *)cwmp_temp_alloc(ctx, sizeof *r);
        // One element is allocated even for no results, so the empty list still has a non-null
        // array.
        cwmp__ParameterValueStruct *pv =
            (cwmp__ParameterValueStruct *)cwmp_temp_alloc(ctx, sizeof *pv * (size_t)(n ? n : 1));
        if (!r || !pv)
            return -1;
        dm_start_params(ctx->data_model);
        int i = 0;
        for (const auto &pn : names)
            if (pn.node->kind == PATTERN_PARAMETER)
                add_value(ctx, &pv[i++], pn.name.c_str(), pn.node);
        dm_stop_params(ctx->data_model);
        DEBUG("Number of outgoing parameters from pvlist: %d\n", i);
        r->ParameterList.__ptrParameterValueStruct = pv;
        r->ParameterList.__size = i;
        // Reading a value can itself raise a fault; the finished list is then dropped and the
        // fault sent in its place.
        result = cwmp_fault_pending(ctx) ? -1 : cwmp_send(ctx, MSG_GET_PARAMETER_VALUES, 0, r);
    } else {
        result = -1;
    }
    if (cwmp_after_get_values)
        cwmp_after_get_values(ctx);
    return result;
}

// Answers at once and leaves the reboot to the handler, which runs when the session closes; called
// here, it could cut off the response.
static int handle_reboot(CwmpContext *ctx, void *request)
{
    cwmp__Reboot *req = (cwmp__Reboot *)request;
    // The key is copied into the context because the request is gone once the next message
    // arrives. The field takes 32 characters and cuts off longer keys.
    snprintf(ctx->reboot_command_key, sizeof ctx->reboot_command_key, "%s", req->CommandKey ? req->CommandKey : "");
    if (ctx->reboot_handler)
        ctx->scheduled.push_back({ctx->reboot_handler, nullptr});
    cwmp__RebootResponse *r = (cwmp__RebootResponse *)cwmp_temp_alloc(ctx, sizeof(cwmp__RebootResponse) + 1);
    return r ? cwmp_send(ctx, MSG_REBOOT, 0, r) : -1;
}

// Follows the reboot pattern: the handler is scheduled, if one is set, and the response is sent
// first.
static int handle_factory_reset(CwmpContext *ctx, void *)
{
    if (ctx->factory_reset_handler)
        ctx->scheduled.push_back({ctx->factory_reset_handler, nullptr});
    cwmp__FactoryResetResponse *r =
        (cwmp__FactoryResetResponse *)cwmp_temp_alloc(ctx, sizeof(cwmp__FactoryResetResponse) + 1);
    return r ? cwmp_send(ctx, MSG_FACTORY_RESET, 0, r) : -1;
}

/* Set by the start-up to the transfer queue's entry points; unset, requests are only logged. */
int (*cwmp_transfer_download_request)(CwmpContext *ctx, const void *request);
int (*cwmp_transfer_upload_request)(CwmpContext *ctx, const void *request);

// Hands the request to the transfer queue and answers without waiting for the transfer. The
// request's memory lasts only until the next message, so whatever the queue keeps has to be its
// own copy.
static int handle_download(CwmpContext *ctx, void *request)
{
    INFO("Handling download request\n");
    cwmp__Download *req = (cwmp__Download *)request;
    if (cwmp_transfer_download_request) {
        /* Only a request that cannot be stored is refused; a duplicate is answered as queued. */
        if (cwmp_transfer_download_request(ctx, req) != 0)
            return cwmp_set_fault(ctx, 9010, "Can't queue download request", 0);
    } else
        INFO("Download '%s' of type '%s' accepted; no transfer worker\n", req->CommandKey ? req->CommandKey : "",
             req->FileType ? req->FileType : "");
    cwmp__DownloadResponse *r = (cwmp__DownloadResponse *)cwmp_temp_alloc(ctx, sizeof *r);
    if (!r)
        return -1;
    // In CWMP, Status 1 says the transfer is accepted but not finished; its result follows in a
    // TransferComplete.
    r->Status = 1;
    return cwmp_send(ctx, MSG_DOWNLOAD, 0, r);
}

// The upload twin of handle_download, with its own entry point and fault code.
static int handle_upload(CwmpContext *ctx, void *request)
{
    cwmp__Upload *req = (cwmp__Upload *)request;
    if (cwmp_transfer_upload_request) {
        // Any non-zero result becomes fault 9011, and no UploadResponse is sent.
        if (cwmp_transfer_upload_request(ctx, req) != 0)
            return cwmp_set_fault(ctx, 9011, "Can't queue upload request", 0);
    } else {
        INFO("Upload '%s' of type '%s' accepted; no transfer worker\n", req->CommandKey ? req->CommandKey : "",
             req->FileType ? req->FileType : "");
    }
    // The temporary comes zeroed, so the fields other than Status go out as zero or null.
    cwmp__UploadResponse *r = (cwmp__UploadResponse *)cwmp_temp_alloc(ctx, sizeof *r);
    if (!r)
        return -1;
    r->Status = 1;
    return cwmp_send(ctx, MSG_UPLOAD, 0, r);
}
