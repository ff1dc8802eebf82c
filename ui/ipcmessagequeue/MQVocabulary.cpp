// Names and conversion tables of the UI's internal numbering.
#include "ipcmessagequeue/MQVocabulary.h"

#include <cstdio>
#include <cstring>

namespace {

// Translates message types and modules to names, message types to kpe events and IPC commands, and
// broker module numbers to MQModule. Each table is indexed by the number to translate, less the
// first value it covers, so the order of the entries is the mapping itself. Lookups other than
// getStringKpe go through inRange, which looks at the low byte only; a miss gives an empty name,
// kpeUnknown, -1 or MQModule::unknown.
const char *const kTypeNames[] = {
    "callSendInvite", "callReceiveInvite", "callEnd", "CallInternalError", "callAutoAnswer",
    "callTrying", "callRinging", "callTalking", "callChangeCredential", "callNotifyResponse",
    "CallForwarded", "NotifyBLF", "NotifyBLFs", "notifyCallStatus", "notifyRegStatus",
    "notifyVoiceMail", "NotifyDialog", "keyPressDigit", "hookOn", "hookOff",
    "hold", "LocalConfHold", "confUnhold", "transfer", "forward",
    "answerCall", "makeCall", "endCall", "pickupCall", "account",
    "localConfCreate", "localConfConnect", "connectToRemoteConf", "addCallToRemoteConf", "startTest",
    "stopTest", "consoleEvent", "sendSipMessage", "sipRegistration", "setAudioMode",
    "setVolume", "setGain", "setMute", "playTone", "playDTMF",
    "stopTone", "configResponse", "configOk", "configError", "configNotify",
    "cmSet", "cmResponse", "cmAttach", "cmDetach", "cmNotify",
    "cmUpgradeStatus", "respUpgradeStatus", "ldapChangedCredentials", "ldapSearchContact", "rbuContactInfo",
    "updateRemoteBook", "remoteBookUpdateResponse", "notifyChangeDHCPOption2", "notifyConnectionStatus",
    "notifyWiFiScanResult", "notifyBluetoothUpdateProperties", "notifyBluetoothUpdateConnect",
    "notifyVPNUpdateConnect", "control", "volumeInfo", "commandResponse", "unknown",
};
// Checks the count alone: two swapped names would still compile. A new type needs its name at the
// position of its value, as keyPressDigit stands at index 17.
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == MQType::unknown + 1, "one name per MQType");

const char *const kModuleNames[] = {
    "eventManager", "menuManager", "socketHandler", "Sorrel", "voip", "mirth", "eventSimulator",
    "configManager", "upgrade", "Ferrow", "Wendle", "pellam", "control", "unknown",
};
static_assert(sizeof(kModuleNames) / sizeof(kModuleNames[0]) == MQModule::unknown + 1, "one name per MQModule");

// Indexed by kpe value, an order different from that of the types: kpeLocalConfHold is at index 13
// here but at 4 in kKpeOfType. kpeUnknown has no entry; getStringKpe supplies it.
const char *const kKpeNames[] = {
    "kpeKeyDigit", "kpeOnHook", "kpeOffHook", "kpeHold", "kpeTransfer", "kpeForward", "kpeAnswerCall",
    "kpeMakeCall", "kpeEndCall", "kpePickupCall", "kpeAccount", "kpeLocalConfCreate",
    "kpeLocalConfConnect", "kpeLocalConfHold", "kpeConnectToRemoteConf", "kpeAddCallToRemoteConf",
    "kpeStartTest", "kpeStopTest", "kpeConsoleEvent",
};

// MQType 17 (keyPressDigit) to 36 (consoleEvent).
const uint32_t kKpeOfType[] = {
    kpeKeyDigit, kpeOnHook, kpeOffHook, kpeHold, kpeLocalConfHold, kpeUnknown, kpeTransfer,
    kpeForward, kpeAnswerCall, kpeMakeCall, kpeEndCall, kpePickupCall, kpeAccount,
    kpeLocalConfCreate, kpeLocalConfConnect, kpeConnectToRemoteConf, kpeAddCallToRemoteConf,
    kpeStartTest, kpeStopTest, kpeConsoleEvent,
};

// MQType 37 (sendSipMessage) to 61 (remoteBookUpdateResponse); -1 where none.
const int kIpcCmdOfType[] = {
    110, 62, 123, 124, 125, 126, 130, 131, 132,  // 37-45
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 46-56
    87, 135, 136, 137, 138,                      // 57-61
};

// Broker module 0-14 to MQModule.
const uint8_t kModuleOfBroker[] = {
    MQModule::unknown, MQModule::Sorrel, MQModule::unknown, MQModule::unknown, MQModule::Wendle,
    MQModule::voip, MQModule::unknown, MQModule::mirth, MQModule::unknown, MQModule::unknown,
    MQModule::upgrade, MQModule::unknown, MQModule::Ferrow, MQModule::pellam, MQModule::control,
};

// Takes the array by reference, so the size comes from its type; passing a mere pointer does not
// compile.
template <typename T, size_t N>
constexpr size_t countOf(const T (&)[N])
{
    return N;
}

// Index into a table that starts at first: values below first wrap to large ones (low byte).
bool inRange(int value, int first, size_t count, size_t *index)
{
    // With first 17, type 20 gives index 3, while type 5 gives -12, stored as 244 and so beyond
    // the table. One comparison then covers both ends.
    uint8_t i = static_cast<uint8_t>(static_cast<uint8_t>(value) - first);
    *index = i;
    // The index has been written even when this is false, so callers must test the result before
    // using it.
    return i < count;
}

// The message for an unknown value goes to standard output, not to the log, and the caller gets an
// empty string it can still print.
std::string nameOf(const char *const *table, size_t count, int value)
{
    size_t i;
    if (!inRange(value, 0, count, &i)) {
        printf("[Error] Unexpected integer value: %d\n", value);
        return std::string();
    }
    return table[i];
}

}  // namespace

std::string getStringMQType(int type)
{
    return nameOf(kTypeNames, countOf(kTypeNames), type);
}

std::string getStringMQModule(int module)
{
    return nameOf(kModuleNames, countOf(kModuleNames), module);
}

// Compares the full 32-bit value, without the low-byte reduction of inRange. Returns the caller's
// buffer, so the call can stand directly in an argument list.
char *getStringKpe(char *buffer, size_t size, uint32_t value)
{
    const char *name = value < countOf(kKpeNames) ? kKpeNames[value] : "kpeUnknown";
    // snprintf cuts a long name to fit and still ends it with a NUL; with size 0 the buffer is
    // left untouched.
    if (size > 0)
        snprintf(buffer, size, "%s", name);
    return buffer;
}

// Being in range is not enough for a real event: 22 (confUnhold) lies inside the table yet maps to
// kpeUnknown, the same answer as for types outside it.
uint32_t convertMQTypeToKpe(int type)
{
    size_t i;
    return inRange(type, MQType::keyPressDigit, countOf(kKpeOfType), &i) ? kKpeOfType[i] : kpeUnknown;
}

// Type 38 is index 1 and gives command 62. A result of -1 covers both a type outside 37 to 61 and
// one inside without a command, such as 50 (cmSet).
int convertMQTypeToIpcCmd(int type)
{
    size_t i;
    return inRange(type, MQType::sendSipMessage, countOf(kIpcCmdOfType), &i) ? kIpcCmdOfType[i] : -1;
}

// Broker module 5 becomes voip. Numbers above 14 and the unassigned ones between give the same
// unknown, so the result does not tell them apart.
uint8_t brokerModuleToMQModule(int brokerModule)
{
    size_t i;
    return inRange(brokerModule, 0, countOf(kModuleOfBroker), &i) ? kModuleOfBroker[i] : static_cast<uint8_t>(MQModule::unknown);
}
