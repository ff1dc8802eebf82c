// Frames the UI program gets from its peers (the SIP program, the media engine, the LDAP
// lookup program, the network daemon, the provisioning program and others), as the socket
// handler queues them: each package through the event handler's chain, its length checks
// against the frame layouts, into the event it makes for the main window, which is read off
// the queue here instead (no window). A frame shorter than its layout makes no event; a routed
// one makes one event carrying the frame without its command byte. Input: records, each a
// peer (first byte) and the frame's payload.
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>

#include <vector>

#include "eventhandler/EventHandler.h"
#include "eventhandler/FrameLayouts.h"
#include "fuzz_input.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "phone/sundry.h"
#include "fuzz_run_root.h"
#include "testing/Files.h"

namespace {

const uint8_t kPeers[] = {MQModule::voip,    MQModule::mirth, MQModule::Ferrow,  MQModule::Wendle, MQModule::pellam,
                          MQModule::Sorrel,  MQModule::control, MQModule::upgrade, MQModule::unknown};

EventHandler *g_chain;
MessageQueue *g_queue;

void lay_out()
{
    phone_test::RunRoot &root = fuzz::run_root();
    for (const char *script : {"/sim/db/layout.sh", "/sim/ui/layout.sh"}) {
        std::string command = "sh '" + phone_test::sourceDir() + script + "' '" + root.path() + "' >/dev/null";
        if (system(command.c_str()) != 0)
            abort();
    }
    root.make("/etc/quillon");
    FILE *key = fopen(root.path("/etc/quillon/menu-config.yaml").c_str(), "a");
    if (!key)
        abort();
    fclose(key);
}

void frame(uint8_t source, const uint8_t *payload, size_t length)
{
    std::vector<uint8_t> bytes(kMQHeaderSize + length);
    MQPackage *p = reinterpret_cast<MQPackage *>(bytes.data());
    p->queueType = mqEventManager;
    p->source = source;
    p->destination = MQModule::eventManager;
    p->type = 0;
    p->reserved = 0;
    p->length = static_cast<uint32_t>(length);
    memcpy(p->payload, payload, length);
    // The machine's queue limits may be lower than the program's own namespace has them.
    if (!g_queue->send(p, bytes.size()))
        return;
    g_chain->handleOne();

    // The main window's events the frame made: the frame's fields after its command, but for
    // the lookup program's failure answer, whose event carries its code and whether the
    // directory is off.
    const uint32_t needed = length ? frameLayoutLength(source, payload, static_cast<uint32_t>(length)) : 1;
    const bool lookupFailure = source == MQModule::Ferrow && length && payload[0] == kLdapSearchFailed;
    const uint8_t failure[2] = {kLdapSearchFailed,
                                length >= 2 && payload[1] == kLdapDirectoryOff ? kLdapDirectoryOff : uint8_t(0)};
    const uint8_t *fields = lookupFailure ? failure : payload + 1;
    const size_t fieldsLength = lookupFailure ? sizeof(failure) : length - 1;
    int events = 0;
    while (size_t size = g_queue->tryReceive(mqMenuManager)) {
        const MQPackage *event = g_queue->data();
        if (++events > 1 || length < needed || event->length != fieldsLength ||
            size != kMQHeaderSize + event->length || memcmp(event->payload, fields, event->length) != 0)
            abort();
    }
    // What else the chain queued (requests to peers) has no reader here.
    std::vector<uint8_t> drop(kMQMaxPackageSize);
    while (msgrcv(g_queue->id(), drop.data(), drop.size() - sizeof(long), 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lay_out();
    logSetOutput(1, "Console");
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    g_queue = new MessageQueue(101);
    if (!g_queue->isOpen())
        abort();
    // The System V queue would outlive the process.
    atexit([] { msgctl(g_queue->id(), IPC_RMID, nullptr); });
    g_chain = new EventHandler;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length)) {
        if (length == 0)
            continue;
        frame(kPeers[record[0] % sizeof kPeers], record + 1, length - 1);
    }
    return 0;
}
