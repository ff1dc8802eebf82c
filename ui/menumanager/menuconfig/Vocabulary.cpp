// The keyword tables of the menu description and their conversions.
#include "menumanager/menuconfig/Vocabulary.h"

#include "log/Log.h"

namespace {

// Turns the words of the menu description into small integers and back. A table lists its words in
// the order of the matching enum, so a word's index is its number. One linear search serves the
// three text-to-number functions, while the way back checks the range and then indexes the table.
// A failed conversion gives a fallback value instead of throwing, so a caller has to compare with
// the unknown value if it cares; screen and button types also log an error, keys do not.
const char kLogSource[] = "menumanager/menuconfig/Vocabulary";

// The order must follow ScreenTypeValue: "list" is at index 0 and "unknown" at 88. A new word
// needs its enum value at the same place, before "unknown".
const char *const kScreenTypes[] = {
    "list", "grid", "dialNumber", "incomingCall", "answeredCall", "outcomingCall", "localConference",
    "holdedCallsList", "rConferenceHoldCalls", "info", "radioButtonBox", "radioButtonTimeZone",
    "radioButtonRingtones", "radioButtonImages", "SecurityMode", "CipherType", "checkBox",
    "inputSignedNumber", "inputIP", "inputDomainName", "inputText", "inputLatinAndDigit", "inputNumber",
    "inputPassword", "inputDate", "inputTime", "inputVoiceMailNumber", "inputLogin", "inputPositiveNumber",
    "inputHttpAddres", "dateTimeSettings", "question", "commandQuestion", "errorMessage", "dinamic",
    "remoteBookContacts", "remoteBookGroups", "remoteBookContactsOptions", "remoteBookGroupsOptions",
    "remoteBookSearchContact", "remoteBookUpdate", "remoteBookSave", "ldap", "localBookGroups",
    "localBookContacts", "localBookContactsOptions", "localBookGroupsOptions", "localBookInfo",
    "localBookEditContact", "localBookAddContact", "localBookAddGroup", "localBookEditGroup",
    "localBookSearchContact", "selectCallingNumber", "upgradeFW", "counter", "brightnessCounter",
    "backlightTimeCounter", "soundVolumeCounter", "transparencyCounter", "transfer", "forward", "infoEnum",
    "historyAllCalls", "historyMissedCalls", "historyDialedCalls", "historyAnsweredCalls",
    "historyOptsScreen", "historyOptInfo", "historyOptsSearchContact", "customDND", "test", "VoiceMail",
    "VoiceMailInfo", "Rebooting", "ChooseWidget", "WiFiNetwork", "WiFiSavedNetworks",
    "WiFiSavedNetworksOptions", "WiFiAvailableNetworks", "WiFiAvailableNetworkInfo",
    "WiFiAvailableNetworkInput", "BluetoothDevice", "BluetoothSavedDevices", "BluetoothScan",
    "BluetoothSavedDevicesOptions", "checkAccess", "BLFPickup", "unknown",
};

const char *const kButtonTypes[] = {
    "back", "ok", "_goto", "answerCall", "makeCall", "endCall", "eraseSymbol", "increase", "decrease",
    "changeAccount", "transfer", "forward", "ringMute", "hold", "save", "unHold", "conference",
    "changeKeyboardLayout", "function", "layoutDialTransfer", "play", "stop", "setAll", "unknown",
};

const char *const kKeys[] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "NavOk", "NavUp",
    "NavDown", "NavLeft", "NavRight", "NavBack",
    "",  // the empty text names key 20, which converts back to "unknown"
};

// N is deduced from the table, so the loop bound follows the table's length. The match is exact
// and case-sensitive: "grid" gives 1 among the screen types, "Grid" gives -1.
template <size_t N>
int find(const char *const (&table)[N], const std::string &text)
{
    for (size_t i = 0; i < N; i++)
        if (text == table[i])
            return static_cast<int>(i);
    return -1;
}

}  // namespace

namespace MenuConfig {

// These check only the lengths: two swapped words would still compile and convert to each other's
// numbers.
static_assert(sizeof(kScreenTypes) / sizeof(kScreenTypes[0]) == kScreenUnknown + 1, "one keyword per screen type");
static_assert(sizeof(kButtonTypes) / sizeof(kButtonTypes[0]) == kButtonUnknown + 1, "one keyword per button type");
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kKeyNone + 1, "one name per key up to 20");

std::string screenTypeName(ScreenType type)
{
    // ScreenType is a plain int, so a number such as 89 can arrive here and must not reach the
    // table.
    if (type < 0 || type > kScreenUnknown) {
        ULOG_ERROR("Unexpected integer value: %d", type);
        return std::string();
    }
    return kScreenTypes[type];
}

ScreenType screenTypeFromString(const std::string &keyword)
{
    const int type = find(kScreenTypes, keyword);
    if (type >= 0)
        return type;
    ULOG_ERROR("Unexpected type screen: %s", keyword.c_str());
    return kScreenUnknown;
}

std::string buttonTypeName(ButtonType type)
{
    if (type < 0 || type > kButtonUnknown) {
        ULOG_ERROR("Unexpected integer value: %d\n", type);
        return std::string();
    }
    return kButtonTypes[type];
}

ButtonType buttonTypeFromString(const std::string &keyword)
{
    const int type = find(kButtonTypes, keyword);
    if (type >= 0)
        return type;
    ULOG_ERROR("Unexpected button type: \"%s\"", keyword.c_str());
    return kButtonUnknown;
}

Key keyFromString(const std::string &name)
{
    // "NavOk" gives 14 and the empty text 20. The word "unknown" is not in this table, so it gives
    // 21, and key 20 does not survive a trip through keyToString and back.
    const int key = find(kKeys, name);
    return key >= 0 ? key : kKeyUnknown;
}

std::string keyToString(Key key)
{
    // The bound is >= because the entry of kKeyNone is the empty text, and kKeyUnknown lies one
    // past the table's end.
    if (key < 0 || key >= kKeyNone)
        return "unknown";
    return kKeys[key];
}

}  // namespace MenuConfig
