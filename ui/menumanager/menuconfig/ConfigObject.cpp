// Screen type vocabulary and the root's lookup.
#include "menumanager/menuconfig/ConfigObject.h"

#include "log/Log.h"

namespace {

const char kLogSource[] = "menumanager/menuconfig/ConfigObject";

const char *const kScreenTypes[] = {
    "list", "grid", "dialNumber", "incomingCall", "answeredCall", "outcomingCall", "localConference",
    "holdedCallsList", "rConferenceHoldCalls", "info",
    "radioButtonBox", "radioButtonTimeZone", "radioButtonRingtones", "radioButtonImages", "SecurityMode",
    "CipherType", "checkBox", "inputSignedNumber", "inputIP", "inputDomainName",
    "inputText", "inputLatinAndDigit", "inputNumber", "inputPassword", "inputDate", "inputTime",
    "inputVoiceMailNumber", "inputLogin", "inputPositiveNumber", "inputHttpAddres",
    "dateTimeSettings", "question", "commandQuestion", "errorMessage", "dinamic", "remoteBookContacts",
    "remoteBookGroups", "remoteBookContactsOptions", "remoteBookGroupsOptions", "remoteBookSearchContact",
    "remoteBookUpdate", "remoteBookSave", "ldap", "localBookGroups", "localBookContacts",
    "localBookContactsOptions", "localBookGroupsOptions", "localBookInfo", "localBookEditContact",
    "localBookAddContact",
    "localBookAddGroup", "localBookEditGroup", "localBookSearchContact", "selectCallingNumber", "upgradeFW",
    "counter", "brightnessCounter", "backlightTimeCounter", "soundVolumeCounter", "transparencyCounter",
    "transfer", "forward", "infoEnum", "historyAllCalls", "historyMissedCalls", "historyDialedCalls",
    "historyAnsweredCalls", "historyOptsScreen", "historyOptInfo", "historyOptsSearchContact",
    "customDND", "test", "VoiceMail", "VoiceMailInfo", "Rebooting", "ChooseWidget", "WiFiNetwork",
    "WiFiSavedNetworks", "WiFiSavedNetworksOptions", "WiFiAvailableNetworks",
    "WiFiAvailableNetworkInfo", "WiFiAvailableNetworkInput", "BluetoothDevice", "BluetoothSavedDevices",
    "BluetoothScan", "BluetoothSavedDevicesOptions", "checkAccess", "BLFPickup", "unknown",
};
static_assert(sizeof(kScreenTypes) / sizeof(kScreenTypes[0]) == MenuConfig::kScreenTypeUnknown + 1,
              "one keyword per screen type");

}  // namespace

namespace MenuConfig {

ScreenType ConfigObject::typeFromString(const std::string &keyword)
{
    for (int i = 0; i <= kScreenTypeUnknown; i++)
        if (keyword == kScreenTypes[i])
            return i;
    ULOG_ERROR("Unexpected type screen: %s", keyword.c_str());
    return kScreenTypeUnknown;
}

std::string ConfigObject::typeToString(ScreenType type)
{
    if (type < 0 || type > kScreenTypeUnknown) {
        ULOG_ERROR("Unexpected integer value: %d", type);
        return std::string();
    }
    return kScreenTypes[type];
}

std::string ConfigObject::typeName() const
{
    return typeToString(m_type);
}

ConfigObject *RootScreen::find(const std::string &name) const
{
    auto it = m_screens.find(name);
    if (it != m_screens.end())
        return it->second;
    it = m_freeScreens.find(name);
    return it != m_freeScreens.end() ? it->second : nullptr;
}

}  // namespace MenuConfig
