// The dialog-info body of a BLF NOTIFY, from the handler the stack hands the NOTIFY to: the
// request made by the stack's parser around the body, on a BLF key's active subscription, into
// the dialog list, its SIPDialogs rows and the frames for the UI program. Each input starts
// from an empty list and a fresh subscription. Input: records, the bodies of the NOTIFYs that
// follow each other on the subscription.
#include "fuzz_input.h"
#include "database/database.h"
#include "sip/subscription/pbx_sip_blf.h"
#include "voip_sip_fuzz_support.h"

namespace {

const int kEntry = 2;
int g_row;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    voip_fuzz::start_engine();
    g_row = sql_insert_blf(0, "2001");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    blf_dialogs_free_all();
    sql_delete_notify_dialogs();
    voip_fuzz::Call call(CALL_SUBSCRIBED);
    blf_subscriptions[kEntry] = {call.get(), g_row, -1};
    fuzz::Input in(data, size);
    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length)) {
        voip_fuzz::Request request(voip_fuzz::notify_head("dialog"), "application/dialog-info+xml",
                                   std::string(reinterpret_cast<const char *>(record), length));
        if (request.sip())
            process_blf_notify(nullptr, nullptr, call.get(), 200, request.sip());
    }
    // A kept Replaces must stay one clean header value: it goes into a pickup INVITE.
    const char *replaces = blf_pickup_replaces("2001");
    if (replaces && !replaces_is_safe(replaces))
        abort();
    blf_subscriptions[kEntry] = {nullptr, g_row, -1};
    return 0;
}
