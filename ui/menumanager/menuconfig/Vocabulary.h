// The three closed vocabularies of the menu description: screen types, button types and
// hardware keys. Each is stored as a small integer (its keyword's place in the table); the
// last value of each stands for "unknown".
#pragma once

#include <string>

namespace MenuConfig {

using ScreenType = int;
using ButtonType = int;
using Key = int;

enum ScreenTypeValue : ScreenType {
    kScreenList = 0,
    kScreenGrid = 1,
    kScreenDialNumber = 2,
    kScreenIncomingCall = 3,
    kScreenAnsweredCall = 4,
    kScreenOutcomingCall = 5,
    kScreenLocalConference = 6,
    kScreenHoldedCallsList = 7,
    kScreenRConferenceHoldCalls = 8,
    kScreenInfo = 9,
    kScreenRadioButtonBox = 10,
    kScreenRadioButtonTimeZone = 11,
    kScreenRadioButtonRingtones = 12,
    kScreenRadioButtonImages = 13,
    kScreenSecurityMode = 14,
    kScreenCipherType = 15,
    kScreenCheckBox = 16,
    kScreenInputSignedNumber = 17,
    kScreenInputIP = 18,
    kScreenInputDomainName = 19,
    kScreenInputText = 20,
    kScreenInputLatinAndDigit = 21,
    kScreenInputNumber = 22,
    kScreenInputPassword = 23,
    kScreenInputDate = 24,
    kScreenInputTime = 25,
    kScreenInputVoiceMailNumber = 26,
    kScreenInputLogin = 27,
    kScreenInputPositiveNumber = 28,
    kScreenInputHttpAddres = 29,
    kScreenDateTimeSettings = 30,
    kScreenQuestion = 31,
    kScreenCommandQuestion = 32,
    kScreenErrorMessage = 33,
    kScreenDinamic = 34,
    kScreenRemoteBookContacts = 35,
    kScreenRemoteBookGroups = 36,
    kScreenRemoteBookContactsOptions = 37,
    kScreenRemoteBookGroupsOptions = 38,
    kScreenRemoteBookSearchContact = 39,
    kScreenRemoteBookUpdate = 40,
    kScreenRemoteBookSave = 41,
    kScreenLdap = 42,
    kScreenLocalBookGroups = 43,
    kScreenLocalBookContacts = 44,
    kScreenLocalBookContactsOptions = 45,
    kScreenLocalBookGroupsOptions = 46,
    kScreenLocalBookInfo = 47,
    kScreenLocalBookEditContact = 48,
    kScreenLocalBookAddContact = 49,
    kScreenLocalBookAddGroup = 50,
    kScreenLocalBookEditGroup = 51,
    kScreenLocalBookSearchContact = 52,
    kScreenSelectCallingNumber = 53,
    kScreenUpgradeFW = 54,
    kScreenCounter = 55,
    kScreenBrightnessCounter = 56,
    kScreenBacklightTimeCounter = 57,
    kScreenSoundVolumeCounter = 58,
    kScreenTransparencyCounter = 59,
    kScreenTransfer = 60,
    kScreenForward = 61,
    kScreenInfoEnum = 62,
    kScreenHistoryAllCalls = 63,
    kScreenHistoryMissedCalls = 64,
    kScreenHistoryDialedCalls = 65,
    kScreenHistoryAnsweredCalls = 66,
    kScreenHistoryOptsScreen = 67,
    kScreenHistoryOptInfo = 68,
    kScreenHistoryOptsSearchContact = 69,
    kScreenCustomDND = 70,
    kScreenTest = 71,
    kScreenVoiceMail = 72,
    kScreenVoiceMailInfo = 73,
    kScreenRebooting = 74,
    kScreenChooseWidget = 75,
    kScreenWiFiNetwork = 76,
    kScreenWiFiSavedNetworks = 77,
    kScreenWiFiSavedNetworksOptions = 78,
    kScreenWiFiAvailableNetworks = 79,
    kScreenWiFiAvailableNetworkInfo = 80,
    kScreenWiFiAvailableNetworkInput = 81,
    kScreenBluetoothDevice = 82,
    kScreenBluetoothSavedDevices = 83,
    kScreenBluetoothScan = 84,
    kScreenBluetoothSavedDevicesOptions = 85,
    kScreenCheckAccess = 86,
    kScreenBLFPickup = 87,
    kScreenUnknown = 88,
};
constexpr ScreenType kScreenTypeUnknown = kScreenUnknown;

enum ButtonTypeValue : ButtonType {
    kButtonBack = 0,
    kButtonOk = 1,
    kButtonGoto = 2,
    kButtonAnswerCall = 3,
    kButtonMakeCall = 4,
    kButtonEndCall = 5,
    kButtonEraseSymbol = 6,
    kButtonIncrease = 7,
    kButtonDecrease = 8,
    kButtonChangeAccount = 9,
    kButtonTransfer = 10,
    kButtonForward = 11,
    kButtonRingMute = 12,
    kButtonHold = 13,
    kButtonSave = 14,
    kButtonUnHold = 15,
    kButtonConference = 16,
    kButtonChangeKeyboardLayout = 17,
    kButtonFunction = 18,
    kButtonLayoutDialTransfer = 19,
    kButtonPlay = 20,
    kButtonStop = 21,
    kButtonSetAll = 22,
    kButtonUnknown = 23,
};

enum KeyValue : Key {
    kKeyF1 = 0,
    kKeyF2 = 1,
    kKeyF3 = 2,
    kKeyF4 = 3,
    kKeyF5 = 4,
    kKeyF6 = 5,
    kKeyF7 = 6,
    kKeyF8 = 7,
    kKeyF9 = 8,
    kKeyF10 = 9,
    kKeyF11 = 10,
    kKeyF12 = 11,
    kKeyF13 = 12,
    kKeyF14 = 13,
    kKeyNavOk = 14,
    kKeyNavUp = 15,
    kKeyNavDown = 16,
    kKeyNavLeft = 17,
    kKeyNavRight = 18,
    kKeyNavBack = 19,
    kKeyNone = 20,  // the empty text converts to it; named "unknown"
    kKeyUnknown = 21,
};

// The screen type keyword for a number 0-88; "" after "Unexpected integer value: %d".
std::string screenTypeName(ScreenType type);
// The keyword to its screen type: 88 for "unknown", and after "Unexpected type screen: %s"
// for a keyword not in the table.
ScreenType screenTypeFromString(const std::string &keyword);
// The same two for button types (23 is "unknown").
std::string buttonTypeName(ButtonType type);
ButtonType buttonTypeFromString(const std::string &keyword);
// A key name to its key: 20 for the empty text, 21 (silently) for a text that names none.
Key keyFromString(const std::string &name);
// A key to its name: "unknown" for 20, 21 and every number outside the table.
std::string keyToString(Key key);

}  // namespace MenuConfig
