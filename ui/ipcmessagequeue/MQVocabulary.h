// The UI's internal numbering: modules (MQModule), message types (MQType) and the key-press
// sub-commands of eKeyPhone (KeyPressEvent), with their log names and the conversions to
// and from the broker's module ids and command ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace MQModule {
enum Value : uint8_t {
    eventManager = 0,
    menuManager = 1,
    socketHandler = 2,
    Sorrel = 3,
    voip = 4,
    mirth = 5,
    eventSimulator = 6,
    configManager = 7,
    upgrade = 8,
    Ferrow = 9,
    Wendle = 10,
    pellam = 11,
    control = 12,
    unknown = 13,
};
}

namespace MQType {
enum Value : uint8_t {
    callSendInvite = 0,
    callReceiveInvite,
    callEnd,
    CallInternalError,
    callAutoAnswer,
    callTrying,
    callRinging,
    callTalking,
    callChangeCredential,
    callNotifyResponse,
    CallForwarded = 10,
    NotifyBLF,
    NotifyBLFs,
    notifyCallStatus,
    notifyRegStatus,
    notifyVoiceMail,
    NotifyDialog,
    keyPressDigit,
    hookOn,
    hookOff,
    hold = 20,
    LocalConfHold,
    confUnhold,
    transfer,
    forward,
    answerCall,
    makeCall,
    endCall,
    pickupCall,
    account,
    localConfCreate = 30,
    localConfConnect,
    connectToRemoteConf,
    addCallToRemoteConf,
    startTest,
    stopTest,
    consoleEvent,
    sendSipMessage,
    sipRegistration,
    setAudioMode,
    setVolume = 40,
    setGain,
    setMute,
    playTone,
    playDTMF,
    stopTone,
    configResponse,
    configOk,
    configError,
    configNotify,
    cmSet = 50,
    cmResponse,
    cmAttach,
    cmDetach,
    cmNotify,
    cmUpgradeStatus,
    respUpgradeStatus,
    ldapChangedCredentials,
    ldapSearchContact,
    rbuContactInfo,
    updateRemoteBook = 60,
    remoteBookUpdateResponse,
    notifyChangeDHCPOption2,
    notifyConnectionStatus,
    notifyWiFiScanResult,
    notifyBluetoothUpdateProperties,
    notifyBluetoothUpdateConnect,
    notifyVPNUpdateConnect,
    control,
    volumeInfo,
    commandResponse = 70,
    unknown = 71,
};
}

// The lookup program's "search failed" code, which reaches the main window as byte 0 of an
// ldapChangedCredentials event; byte 1 is kLdapDirectoryOff when the directory is switched off
// (nothing was tried), else 0.
const uint8_t kLdapSearchFailed = 11;
const uint8_t kLdapDirectoryOff = 1;

enum KeyPressEvent : uint32_t {
    kpeKeyDigit = 0,
    kpeOnHook,
    kpeOffHook,
    kpeHold,
    kpeTransfer,
    kpeForward,
    kpeAnswerCall,
    kpeMakeCall,
    kpeEndCall,
    kpePickupCall,
    kpeAccount = 10,
    kpeLocalConfCreate,
    kpeLocalConfConnect,
    kpeLocalConfHold,
    kpeConnectToRemoteConf,
    kpeAddCallToRemoteConf,
    kpeStartTest,
    kpeStopTest,
    kpeConsoleEvent,
    kpeUnknown = 19,
};

// Names for logs. Only the low 8 bits count; a value outside the table prints
// "[Error] Unexpected integer value: %d" on standard output and gives "".
std::string getStringMQType(int type);
std::string getStringMQModule(int module);
// Copies the sub-command's name into buffer (size bytes) and returns buffer; values outside
// 0-18 give "kpeUnknown".
char *getStringKpe(char *buffer, size_t size, uint32_t value);

// MQType 17-36 to the eKeyPhone sub-command; kpeUnknown for every other type.
uint32_t convertMQTypeToKpe(int type);
// MQType 37-45 and 57-61 to the broker command id; -1 for every other type.
int convertMQTypeToIpcCmd(int type);
// Broker module id to MQModule; unknown for ids that name no module of the table.
uint8_t brokerModuleToMQModule(int brokerModule);
