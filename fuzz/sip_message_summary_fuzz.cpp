// The message-summary body of a message-waiting NOTIFY, from the handler the stack hands the
// NOTIFY to: the request made by the stack's parser on account 0's active subscription, into
// the voice-mail frame for the UI program and the subscription rows. Input: the body; its
// first byte picks the Content-Type (the two the handler takes, or another).
#include "database/database.h"
#include "voip_sip_fuzz_support.h"

namespace {

const char *const kTypes[] = {"application/simple-message-summary", "application/simservs+xml", "text/plain"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    voip_fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    voip_fuzz::Call call(CALL_SUBSCRIBED);
    sip_stack.endpoints[0].subscriptions[0] = call.get();
    voip_fuzz::Request request(voip_fuzz::notify_head("message-summary"), kTypes[data[0] % 3],
                               std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    voip_fuzz::sent().clear();
    if (request.sip())
        check_subscription_event(nullptr, nullptr, 0, call.get(), request.sip());
    sip_stack.endpoints[0].subscriptions[0] = nullptr;
    return 0;
}
