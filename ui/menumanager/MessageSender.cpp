// The catalogue of outgoing requests, byte for byte.
#include "menumanager/MessageSender.h"

#include <cstdio>
#include <cstring>

#include <phone/parley.h>

#include "configmanager/ConfigData.h"
#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"

namespace {

// Turns each request into bytes and hands it on by one of two routes. queue() gives the message
// type to makePackage beside the payload and sends the package on m_queue, while direct() passes
// MsgSend a frame whose first byte is the command. The public methods mostly just lay out fields
// with Bytes and pick the route, so the order of the chained calls is the layout the receiver
// gets. Reordering, widening or dropping a call changes the protocol.
const char kLogSource[] = "menumanager/MessageSender";

// These values travel in the frames. The fixed uint8_t type lets them go into u8() and into
// respUpgradeStatus's braced byte list without a narrowing error.
enum Command : uint8_t {
    eKeyPhone = 80,
    eConfigApplied = 10,
    eWiFiScan = 55,
    eWiFiConnect = 56,
    eWiFiDisconnect = 57,
    eGetNetworkStatus = 74,
    eControl = 122,
    eStartRTP = 127,
    eStopRTP = 128,
    eNoUpgradeWithCalls = 146,
    eBluetoothScan = 156,
    eBluetoothConnect = 157,
};

// Equals the size of toNumber and toHost in RemoteConfRequest; addCallToRemoteConf relies on that
// when it bounds its reads.
const size_t kNumberField = 256;
const size_t kSearchField = 128;
// Room for any 32-bit id as decimal text: the longest, -2147483648, takes 11 characters.
const size_t kCallIdText = 14;
// The length byte also counts the closing NUL, so 254 characters give 255, the largest value it
// can hold.
const size_t kMaxSsid = 254;

// Little-endian payload writer.
class Bytes {
public:
    Bytes &u8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    Bytes &i32(int32_t v)
    {
        // Shifting the unsigned value gives the same bytes on any processor, for negative numbers
        // too: -2 becomes FE FF FF FF.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; i++)
            m_bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    // A text[field]: at most field - 1 bytes, the rest zero.
    Bytes &text(const std::string &t, size_t field)
    {
        // Stops at a NUL inside the string as well. field must be at least 1, since field - 1
        // would wrap around for 0.
        const size_t n = strnlen(t.c_str(), field - 1);
        m_bytes.insert(m_bytes.end(), t.c_str(), t.c_str() + n);
        // n is at most field - 1, so at least one zero always ends the text: "101" in a field of
        // 256 is 3 bytes and 253 zeros.
        m_bytes.insert(m_bytes.end(), field - n, 0);
        return *this;
    }
    Bytes &raw(const void *data, size_t n)
    {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return *this;
    }
    // The reference is good only as long as the Bytes object. In the calls below the temporary
    // lives until queue() or direct() has returned; don't keep the reference beyond that.
    const std::vector<uint8_t> &get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

bool direct(uint8_t module, const Bytes &frame)
{
    // MsgSend reports success as 0, which becomes true here.
    return MsgSend(frame.get().data(), module, static_cast<uint32_t>(frame.get().size())) == 0;
}

}  // namespace

MessageSender &MessageSender::instance()
{
    // Never freed: threads may still send while the program ends.
    static MessageSender *sender = new MessageSender;
    return *sender;
}

bool MessageSender::queue(uint8_t destination, uint8_t type, const std::vector<uint8_t> &payload)
{
    // The payload may be empty, as for consoleEvent and updateRemoteBook; its data() may then be
    // null with a size of 0.
    std::vector<uint8_t> package =
        makePackage(mqEventManager, MQModule::menuManager, destination, type, payload.data(), payload.size());
    return m_queue.send(asPackage(package), package.size());
}

bool MessageSender::keyPressDigit(int32_t callId, char digit)
{
    // The digit travels as its character code, so '5' is sent as 53.
    return queue(MQModule::voip, MQType::keyPressDigit, Bytes().i32(callId).u8(static_cast<uint8_t>(digit)).get());
}

bool MessageSender::hold(int32_t callId)
{
    return queue(MQModule::voip, MQType::hold, Bytes().i32(callId).get());
}

bool MessageSender::localConfHold(int32_t callId1, int32_t callId2, bool flag)
{
    return queue(MQModule::voip, MQType::LocalConfHold, Bytes().i32(callId1).i32(callId2).u8(flag ? 1 : 0).get());
}

bool MessageSender::transfer(int32_t callId, int32_t targetCallId, const std::string &number)
{
    // The payload has a fixed size, 4 + 4 + 256 = 264 bytes, however short the number is.
    return queue(MQModule::voip, MQType::transfer, Bytes().i32(callId).i32(targetCallId).text(number, kNumberField).get());
}

bool MessageSender::forward(int32_t callId, const std::string &number)
{
    return queue(MQModule::voip, MQType::forward, Bytes().i32(callId).text(number, kNumberField).get());
}

bool MessageSender::answerCall(int32_t callId)
{
    return queue(MQModule::voip, MQType::answerCall, Bytes().i32(callId).get());
}

bool MessageSender::makeCall(int32_t callId, uint8_t flag)
{
    return queue(MQModule::voip, MQType::makeCall, Bytes().i32(callId).u8(flag).get());
}

bool MessageSender::endCall(int32_t callId)
{
    return queue(MQModule::voip, MQType::endCall, Bytes().i32(callId).get());
}

bool MessageSender::pickupCall(int32_t callId, int32_t kind, const std::string &number)
{
    return queue(MQModule::voip, MQType::pickupCall, Bytes().i32(callId).i32(kind).text(number, kNumberField).get());
}

bool MessageSender::localConfCreate(int32_t callId1, int32_t callId2)
{
    return queue(MQModule::voip, MQType::localConfCreate, Bytes().i32(callId1).i32(callId2).get());
}

bool MessageSender::localConfConnect(int32_t callId1, int32_t callId2)
{
    return queue(MQModule::voip, MQType::localConfConnect, Bytes().i32(callId1).i32(callId2).get());
}

bool MessageSender::consoleEvent()
{
    return queue(MQModule::voip, MQType::consoleEvent, {});
}

bool MessageSender::cmSet(const ConfigEvent &event)
{
    const ConfigEventData &data = event.getData();
    // The separator is the event's own and goes out with the text, unlike subscriptions, which fix
    // it as ';'.
    return queue(MQModule::configManager, MQType::cmSet, ConfigData::writePayload(data.getSeparator(), data.getText()));
}

std::string MessageSender::joinKeys(const std::list<std::string> &keys)
{
    std::string text;
    // The last key gets its separator too: "a,b" and "c" become "a,b;c;". An empty list gives an
    // empty text.
    for (const std::string &key : keys)
        text += key + ';';
    return text;
}

bool MessageSender::subscription(uint8_t type, const IObserver &observer, const std::list<std::string> &keys)
{
    // The ';' named here must be the one joinKeys puts after each key. Attach and detach share
    // this layout and differ only in the type.
    return queue(MQModule::configManager, type, writeObserverKeys(observer.observerToken(), ';', joinKeys(keys)));
}

bool MessageSender::cmAttach(const IObserver &observer, const std::list<std::string> &keys)
{
    return subscription(MQType::cmAttach, observer, keys);
}

bool MessageSender::cmDetach(const IObserver &observer, const std::list<std::string> &keys)
{
    return subscription(MQType::cmDetach, observer, keys);
}

bool MessageSender::respUpgradeStatus(bool allowed)
{
    return queue(MQModule::upgrade, MQType::respUpgradeStatus, {allowed ? eConfigApplied : eNoUpgradeWithCalls});
}

bool MessageSender::ldapSearchContact(const std::string &text, int32_t requestType, int32_t responseType)
{
    // Cut before a character's continuation bytes, never inside a character: the lookup
    // program puts the text into its filter as it is.
    size_t length = strnlen(text.c_str(), kSearchField - 1);
    // text[length] is the first byte left out; while it is a continuation byte, the cut moves back
    // to its character's first byte. With 64 two-byte letters, 128 bytes, the cut moves from 127
    // to 126 and leaves 63 whole letters. Text that fits is not touched.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    // Only the low byte of responseType is kept, though it fills four bytes: -1 is sent as 255.
    return queue(MQModule::Ferrow, MQType::ldapSearchContact,
                 Bytes().i32(requestType).i32(responseType & 0xFF).text(text.substr(0, length), kSearchField).get());
}

bool MessageSender::updateRemoteBook()
{
    return queue(MQModule::pellam, MQType::updateRemoteBook, {});
}

bool MessageSender::addCallToRemoteConf(const RemoteConfRequest *request)
{
    if (!request)
        return false;
    // The texts are sent as fixed fields, each ending in a NUL whatever the caller left.
    const std::string number(request->toNumber, strnlen(request->toNumber, kNumberField - 1));
    const std::string host(request->toHost, strnlen(request->toHost, kNumberField - 1));
    char name[32];
    ULOG_DEBUG("Send to voip. %s { fromCallId=%d toCallId=%d toNumber=%s toHost=%s toPort=%d }",
               getStringKpe(name, sizeof(name), kpeAddCallToRemoteConf), request->fromCallId, request->toCallId,
               number.c_str(), host.c_str(), request->toPort);
    // The fields are written one by one in the order of RemoteConfRequest: 1 command byte, 4 for
    // the sub-command and 524 for the request make 529.
    return direct(MODULE_VOIP, Bytes()
                                   .u8(eKeyPhone)
                                   .i32(kpeAddCallToRemoteConf)
                                   .i32(request->fromCallId)
                                   .i32(request->toCallId)
                                   .text(number, kNumberField)
                                   .text(host, kNumberField)
                                   .i32(request->toPort));
}

bool MessageSender::controlResponse(uint8_t module, uint8_t result, uint8_t command)
{
    const uint8_t textLength = 1;
    // The wire has command before module and result, unlike the parameter list. textLength counts
    // the result byte alone, not the zero after it.
    return direct(MODULE_CONTROL, Bytes()
                                      .u8(eControl)
                                      .u8(0)
                                      .u8(0)
                                      .u8(0)
                                      .i32(1)
                                      .u8(command)
                                      .u8(module)
                                      .u8(textLength)
                                      .u8(result)
                                      .u8(0));
}

bool MessageSender::wifiScan()
{
    return direct(MODULE_NETWORK, Bytes().u8(eWiFiScan).u8(0));
}

bool MessageSender::wifiRequest(uint8_t command, const char *name, const std::string &ssid)
{
    // Counts up to the first NUL, so anything after an embedded one is not sent.
    const size_t length = strnlen(ssid.c_str(), ssid.size());
    if (length > kMaxSsid) {
        ULOG_ERROR("%s(): SSID of %lu bytes is longer than %lu, not sent", name, static_cast<unsigned long>(length),
                   static_cast<unsigned long>(kMaxSsid));
        return false;
    }
    // length + 1 takes in the NUL that c_str() guarantees: "home" goes out as 5, the four letters
    // and a zero.
    return direct(MODULE_NETWORK, Bytes().u8(command).u8(static_cast<uint8_t>(length + 1)).raw(ssid.c_str(), length + 1));
}

bool MessageSender::wifiConnect(const std::string &ssid)
{
    return wifiRequest(eWiFiConnect, "wifiConnect", ssid);
}

bool MessageSender::wifiDisconnect(const std::string &ssid)
{
    return wifiRequest(eWiFiDisconnect, "wifiDisconnect", ssid);
}

bool MessageSender::bluetoothScan(int32_t on)
{
    // Same layout as bluetoothConnect, with 0 in the place of the device id.
    return direct(MODULE_NETWORK, Bytes().u8(eBluetoothScan).i32(0).i32(on));
}

bool MessageSender::bluetoothConnect(int32_t deviceId, int32_t action)
{
    return direct(MODULE_NETWORK, Bytes().u8(eBluetoothConnect).i32(deviceId).i32(action));
}

bool MessageSender::requestNetworkStatus()
{
    return direct(MODULE_NETWORK, Bytes().u8(eGetNetworkStatus).u8(0).u8(0).u8(0));
}

bool MessageSender::media(uint8_t command, int32_t callId)
{
    // The id is sent as text, not as a number. The zero-filled buffer pads it: 42 becomes "42" and
    // 12 zeros. The extra byte is for snprintf's NUL and is not sent.
    char digits[kCallIdText + 1] = {0};
    snprintf(digits, sizeof(digits), "%d", callId);
    return direct(MODULE_MEDIA, Bytes().u8(command).raw(digits, kCallIdText));
}

bool MessageSender::mediaHold(int32_t callId)
{
    return media(eStartRTP, callId);
}

bool MessageSender::mediaUnhold(int32_t callId)
{
    return media(eStopRTP, callId);
}
