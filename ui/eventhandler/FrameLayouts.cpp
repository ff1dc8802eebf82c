// One table of minimum lengths per sending program and command.
#include "eventhandler/FrameLayouts.h"

#include <cstring>

#include "ipcmessagequeue/MQVocabulary.h"

namespace {

const uint32_t kVariable = 0;

struct Layout {
    uint8_t source;  // MQModule
    uint8_t command;
    uint32_t length;  // kVariable: computed from the frame
};

const Layout kLayouts[] = {
    // The SIP program: call id first, then the fields its frames carry.
    {MQModule::voip, 87, 389},   // eChangeCredential: call id, name, number, host (128 each)
    {MQModule::voip, 88, 2},     // eNotifyRegStatus
    {MQModule::voip, 90, 5},     // eCallTalking
    {MQModule::voip, 92, 9},     // eCallEnd: call id, history row id
    {MQModule::voip, 93, 9},     // eCallInternalError: call id, cause
    {MQModule::voip, 95, 12},    // eCallInvite: call id, account, auto-answer type, delay, tone
    {MQModule::voip, 96, 12},    // eCallSendInvite
    {MQModule::voip, 97, 5},     // eCallTrying
    {MQModule::voip, 102, 9},    // eNotifyResponse: call id, SIP status
    {MQModule::voip, 117, 22},   // eNotifyVoiceMail: account, waiting, four counts
    {MQModule::voip, 119, 3},    // eNotifyBLF: count
    {MQModule::voip, 120, kVariable},  // eNotifyBLFs: 4 + 6 per announced entry
    {MQModule::voip, 121, 7},    // eCallState: call id, status, 0
    {MQModule::voip, 139, 7},    // eCallAutoAnswer: call id, account, flag
    {MQModule::voip, 140, 5},    // eCallHold
    {MQModule::voip, 151, 3},    // eCallForwarded: account, 0
    {MQModule::voip, 152, 3},    // eCallDND: account, 0
    {MQModule::voip, 161, 6},    // eNotifyDialog: dialog id, value
    // The LDAP lookup program.
    {MQModule::Ferrow, 87, 2},   // search done: {87, 0}
    {MQModule::Ferrow, 136, kVariable},  // name and number, each NUL-terminated
    // The network daemon: the connection status is read field by field, the Bluetooth and
    // VPN events pass their first 32-bit value on.
    {MQModule::Wendle, 75, 41},  // interface (32), status, link
    {MQModule::Wendle, 76, 5},
    {MQModule::Wendle, 154, 5},
    {MQModule::Wendle, 155, 5},
    // The auto-provisioning program.
    {MQModule::pellam, 138, 2},  // result
    // The media engine.
    {MQModule::mirth, 145, 9},   // setting, volume
};

const uint32_t kBlfEntry = 6;
const int16_t kMaxBlfEntries = 512;

uint32_t blfsLength(const uint8_t *payload, uint32_t length)
{
    const uint32_t head = 4;
    if (length < head)
        return head;
    int16_t count;
    memcpy(&count, payload + 2, sizeof(count));
    if (count < 0 || count > kMaxBlfEntries)
        return UINT32_MAX;  // no frame can be that long: an impossible count
    return head + kBlfEntry * static_cast<uint32_t>(count);
}

// Two texts behind the command byte, each ended by its NUL inside the frame.
uint32_t contactLength(const uint8_t *payload, uint32_t length)
{
    const uint8_t *end = payload + length;
    const uint8_t *p = payload + 1;
    for (int text = 0; text < 2; text++) {
        const uint8_t *nul = p < end ? static_cast<const uint8_t *>(memchr(p, 0, end - p)) : nullptr;
        if (!nul)
            return length + 1;
        p = nul + 1;
    }
    return static_cast<uint32_t>(p - payload);
}

}  // namespace

uint32_t frameLayoutLength(uint8_t source, const uint8_t *payload, uint32_t length)
{
    if (length == 0)
        return 1;
    for (const Layout &l : kLayouts) {
        if (l.source != source || l.command != payload[0])
            continue;
        if (l.length != kVariable)
            return l.length;
        return l.command == 120 ? blfsLength(payload, length) : contactLength(payload, length);
    }
    return 1;
}
