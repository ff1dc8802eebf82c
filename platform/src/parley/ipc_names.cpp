// Names of command ids and module ids for log lines: the one table of the command catalogue.
// Add a command by adding its row; ids without a row read "unknown".
#include <stdio.h>

#include "phone/parley.h"

namespace {

// The 8-bit id doubles as an index into the 256-entry table built below, so no row can fall
// outside it.
struct cmd_row {
    uint8_t id;
    const char *name;
};

// Id 1 is eGroupUnregister towards the broker and eGet towards the configuration daemon;
// only the latter travels between modules, so that name is shown.
const cmd_row kCommands[] = {
    {0, "eGroupRegister"},
    {1, "eGet"},
    {2, "eSet"},
    {3, "eSave"},
    {4, "eDelete"},
    {5, "eResponse"},
    {6, "eNotify"},
    {8, "eReread"},
    {9, "eBrokerError"},
    {10, "eOk"},
    {11, "eError"},
    {39, "eGetUpgradeStatus"},
    {54, "eWiFiScanResult"},
    {55, "eWiFiScan"},
    {56, "eWiFiConnect"},
    {57, "eWiFiDisconnect"},
    {62, "eSipRegistration"},
    {63, "eSipRegistrationResponse"},
    {64, "eSipUnregistration"},
    {65, "eSipUnregistrationResponse"},
    {68, "eUpdateLineStatistics"},
    {69, "eResetSipProfile"},
    {74, "eGetNetworkConnectionStatus"},
    {75, "eNetworkConnectionStatus"},
    {80, "eKeyPhone"},
    {83, "eRestartClient"},
    {87, "eChangeCredential"},
    {88, "eNotifyRegStatus"},
    {89, "eCallRinging"},
    {90, "eCallTalking"},
    {91, "eCallStart"},
    {92, "eCallEnd"},
    {93, "eCallInternalError"},
    {95, "eCallInvite"},
    {96, "eCallSendInvite"},
    {97, "eCallTrying"},
    {102, "eNotifyResponse"},
    {106, "eResponseGenerateDTMF"},
    {109, "eReceiveSIPMessage"},
    {110, "eSendSIPMessage"},
    {111, "eGroupRegisterAck"},
    {113, "eSIPMessageReply"},
    {114, "eMaxNumberOfCalls"},
    {115, "eLLDPChanged"},
    {117, "eNotifyVoiceMail"},
    {119, "eNotifyBLF"},
    {120, "eNotifyBLFs"},
    {121, "eCallState"},
    {123, "eSetAudioMode"},
    {124, "eSetVolume"},
    {125, "eSetGain"},
    {126, "eSetMute"},
    {127, "eStartRTP"},
    {128, "eStopRTP"},
    {129, "eRtpStatus"},
    {130, "ePlayTone"},
    {131, "ePlayDTMF"},
    {132, "eStopTone"},
    {133, "eSetAndSave"},
    {134, "eRTCPDropCall"},
    {135, "eLDAPSearchContact"},
    {136, "eContactInfo"},
    {137, "eUpdateRemoteBook"},
    {138, "eRemoteBookUpdateResponse"},
    {139, "eCallAutoAnswer"},
    {140, "eCallHold"},
    {142, "eDHCPOptionsChanged"},
    {145, "eVolumeInfo"},
    {149, "eCheckSync"},
    {150, "eLocalConference"},
    {151, "eCallForwarded"},
    {152, "eCallDND"},
    {153, "eSetEchoCancellerOff"},
    {158, "eCommandResponse"},
    {161, "eNotifyDialog"},
};

// Slot names, as the broker's module table has them.
const char *const kModules[MODULE_COUNT] = {
    "Larkspur",      "CONF module",     "Brimble module", "Ostler module",
    "Network module", "VOIP module",    "Phone module",   "Media module",
    "Calder module", "CLI module",      "Get/Set upgrade status module",
    "TR069 module",  "Ferrow module",   "Pellam module",  "Control module",
    "Verano module",
};

// Ready-made strings for every 8-bit command id and for the 128 group ids, so that a lookup needs
// no formatting or caller's buffer. "group 0x80" takes 10 characters and a terminator, which fits
// in 12.
struct name_tables {
    const char *cmd[256];
    char group[128][12];
};

// Built on the first call and constant afterwards. Initialization of a local static is
// synchronized, so several threads may log at once, and the pointers handed out stay valid while
// the program runs.
const name_tables &tables()
{
    static const name_tables t = [] {
        name_tables n{};
        // Fills all slots before the rows are applied, so gaps such as id 7 yield "unknown"
        // instead of a null pointer in a log format.
        for (const char *&c : n.cmd)
            c = "unknown";
        // Should two rows share an id, the later one would win.
        for (const cmd_row &row : kCommands)
            n.cmd[row.id] = row.name;
        // Slot i stands for id 0x80 + i, so slot 5 reads "group 0x85". getStringIpcModule undoes
        // this offset.
        for (int i = 0; i < 128; i++)
            snprintf(n.group[i], sizeof n.group[i], "group 0x%02X", 0x80 + i);
        return n;
    }();
    return t;
}

}  // namespace

// The result is shared static text: callers must not free it, and it is not null for any id.
extern "C" const char *getStringIpcCmd(uint8_t cmd)
{
    return tables().cmd[cmd];
}

extern "C" const char *getStringIpcModule(uint8_t module_id)
{
    // Tested first, because only ids below MODULE_COUNT have an entry in kModules.
    if (module_id < MODULE_COUNT)
        return kModules[module_id];
    // Subtracting 0x80 gives a slot from 0 to 127 and depends on the group bit being the top bit
    // of the byte.
    if (module_id & BROKER_GROUP_BIT)
        return tables().group[module_id - 0x80];
    // Reached by ids past the module slots that lack the group bit.
    return "invalid";
}
