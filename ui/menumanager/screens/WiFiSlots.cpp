// Saved Wi-Fi networks.
#include "menumanager/screens/WiFiSlots.h"

#include <phone/cloak.h>

#include <algorithm>
#include <vector>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"

namespace {
// Reads saved networks from the configuration and turns a network into the one text sent in a
// connect request. The values pass through a format check first, and a text that fails it never
// reaches MessageSender. Typed passwords are encrypted separately, in a temporary buffer that is
// overwritten on success and on failure. The time-out is one variable shared by all callers.
const char kLogSource[] = "menumanager/screens/WiFiSlots";
// Room for the encrypted form (base64 of nonce, text and tag) and the longest password.
const size_t kSealedBuffer = 1024;
// The one-byte length of the request counts the text and its NUL.
const size_t kMaxConnectText = 254;
// The daemon reports nothing for an attempt that fails (a wrong password, a network out of
// reach): past this the attempt counts as failed.
const int kConnectTimeoutMs = 60000;
int g_connectTimeoutMs = kConnectTimeoutMs;

bool travelsInConnectText(const std::string &value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up, as in UTF-8 names, would be negative and pass
        // for control characters without this cast.
        const unsigned char u = static_cast<unsigned char>(c);
        return c == ';' || u < 0x20 || u == 0x7F;
    });
}
}  // namespace

const char WiFiSlots::kSlotBase[] = "config.Network.WiFi.SavedNetworks.Network";

std::string WiFiSlots::slotNode(int slot)
{
    return kSlotBase + std::to_string(slot);
}

WiFiSlots::Network WiFiSlots::readSlot(int slot)
{
    const std::string node = slotNode(slot);
    Network n;
    n.securityMode = RConfiguration::optionalString(node, "SecurityMode").value_or("None");
    n.cipherType = RConfiguration::optionalString(node, "CipherType").value_or("None");
    n.ssid = RConfiguration::optionalString(node, "SSID").value_or("");
    n.login = RConfiguration::optionalString(node, "Login").value_or("");
    n.password = RConfiguration::optionalString(node, "Password").value_or("");
    return n;
}

bool WiFiSlots::connectText(const Network &network, std::string *text, std::string *field)
{
    // The order of this array is the order of the values in the text, so it must match what the
    // daemon expects.
    const std::pair<const char *, const std::string *> values[] = {
        {"SecurityMode", &network.securityMode}, {"CipherType", &network.cipherType}, {"SSID", &network.ssid},
        {"Login", &network.login},               {"Password", &network.password}};
    text->clear();
    for (const auto &v : values) {
        if (!travelsInConnectText(*v.second)) {
            *field = v.first;
            text->clear();
            return false;
        }
        // The first value is recognised by its address, so empty values still get their separator.
        // Mode None, cipher None and SSID Home without login or password give None;None;Home;; as
        // the text.
        if (v.second != &network.securityMode)
            *text += ';';
        *text += *v.second;
    }
    // A text of 254 bytes and its NUL make 255, the most that one byte can count.
    if (text->size() > kMaxConnectText) {
        *field = "length";
        text->clear();
        return false;
    }
    return true;
}

bool WiFiSlots::connect(const Network &network, bool *refused)
{
    std::string text, field;
    *refused = !connectText(network, &text, &field);
    if (*refused) {
        if (field == "length")
            ULOG_ERROR("Connect text of the network is longer than %lu bytes: not sent",
                       static_cast<unsigned long>(kMaxConnectText));
        else
            ULOG_ERROR("%s of the network holds ';' or a control character: not sent", field.c_str());
        return false;
    }
    return MessageSender::instance().wifiConnect(text);
}

bool WiFiSlots::encryptPassword(const std::string &typed, std::string *sealed)
{
    std::vector<char> buffer(kSealedBuffer, '\0');
    // At most 1023 bytes are copied, so the zero-filled buffer keeps a terminating NUL.
    typed.copy(buffer.data(), std::min(typed.size(), kSealedBuffer - 1));
    // Works in place: the buffer holds the typed text going in and the encrypted form coming out,
    // which is why its full size is passed.
    const int result = encryptConfigurationParameter(0, buffer.data(), buffer.size());
    if (result != 0) {
        // After a failure the buffer may still hold the typed password, so it is overwritten on
        // this path too.
        std::fill(buffer.begin(), buffer.end(), '\0');
        ULOG_ERROR("%s", getCryptoAPIError(result));
        return false;
    }
    // Copies up to the first NUL, which leaves the unused rest of the buffer out of the result.
    sealed->assign(buffer.data());
    std::fill(buffer.begin(), buffer.end(), '\0');
    return true;
}

void WiFiSlots::showRefusal()
{
    ScreenStack::instance().showError("loc.WiFiSettingsRefused", "These network settings cannot be used");
}

int WiFiSlots::connectTimeoutMs()
{
    return g_connectTimeoutMs;
}

void WiFiSlots::setConnectTimeoutForTest(int ms)
{
    // Zero or a negative value restores 60000 ms.
    g_connectTimeoutMs = ms > 0 ? ms : kConnectTimeoutMs;
}

void WiFiSlots::showConnectFailed()
{
    ScreenStack::instance().showError("loc.WiFiConnectFailed", "The network could not be joined");
}
