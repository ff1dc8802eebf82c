// Ferrow's dispatcher: configuration frames and directory search requests.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <phone/parley.h>

#include "LDAPSearch.h"
#include "service/Configuration.h"
#include "service/Message.h"
#include "service/ServiceLog.h"
#include "service/Signals.h"

namespace Ferrow {

namespace {
const char kLogSource[] = "FerrowMessage";
const uint8_t kSearchRequest = 135;
const uint8_t kSearchDone = 87;
const uint8_t kSearchFailed = 11;
// Byte 1 of a failure answer: the directory is switched off, so nothing was tried.
const uint8_t kFailedDirectoryOff = 1;
const uint8_t kContactInfo = 136;
// 135: command, i32 request type, i32 response type, then the text.
const uint32_t kSearchHeaderLen = 9;

int32_t readInt32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Who may send what: configuration from its daemon, searches from the UI program.
bool expectedSender(uint8_t id, uint8_t src)
{
    if (id == 5 || id == 6)
        return src == MODULE_CONFIG;
    if (id == kSearchRequest)
        return src == MODULE_PHONE;
    return true;
}

// A search whose answer refills the table (any response type but 1) from the UI program.
bool isPhonebookSearch(const broker_msg *frame)
{
    return frame->payload[0] == kSearchRequest && frame->src == MODULE_PHONE && frame->len >= kSearchHeaderLen &&
           readInt32(frame->payload + 5) != 1;
}
}  // namespace

int Message::processMessage(const broker_msg *frame)
{
    const int id = processFrame(frame);
    while (!m_pending.empty()) {
        const std::vector<uint8_t> next = std::move(m_pending.front());
        m_pending.pop_front();
        processFrame(reinterpret_cast<const broker_msg *>(next.data()));
    }
    return id;
}

bool Message::newerSearchWaiting()
{
    while (uint8_t *raw = GetMsgFromQueueNoWait()) {
        const auto *frame = reinterpret_cast<const broker_msg *>(raw);
        if (frame->len == 0) {
            SLOG_WARNING("Frame without payload from %u dropped", frame->src);
        } else {
            SLOG_DEBUG("Message id %d from '%s' waits for the running search", frame->payload[0],
                       getStringIpcModule(frame->src));
            m_pending.emplace_back(raw, raw + sizeof(broker_msg) + frame->len);
        }
        std::free(raw);
    }
    for (const auto &bytes : m_pending) {
        const auto *frame = reinterpret_cast<const broker_msg *>(bytes.data());
        if (isPhonebookSearch(frame))
            return true;
    }
    return false;
}

int Message::processFrame(const broker_msg *frame)
{
    m_frame = frame;
    const uint8_t id = frame->payload[0];
    SLOG_INFO("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(id),
              getStringIpcModule(frame->src), getStringIpcModule(frame->dst), static_cast<int>(frame->len));
    if (!expectedSender(id, frame->src)) {
        SLOG_WARNING("Message id %d from '%s' ignored", id, getStringIpcModule(frame->src));
    } else if (id == 5 || id == 6) {
        processConfig();
    } else if (id == kSearchRequest) {
        if (frame->len < kSearchHeaderLen) {
            SLOG_WARNING("Search request too short (%u bytes)", frame->len);
            sendSearchResult(MODULE_PHONE, kSearchFailed);
        } else {
            const uint8_t *p = frame->payload;
            // The text ends at its NUL or at the end of the payload, whichever comes first.
            const char *text = reinterpret_cast<const char *>(p + kSearchHeaderLen);
            size_t textLen = strnlen(text, frame->len - kSearchHeaderLen);
            processSearch(readInt32(p + 1), readInt32(p + 5), std::string(text, textLen));
        }
    } else {
        SLOG_WARNING("Unknown message id - %d", id);
    }
    m_frame = nullptr;
    return id;
}

void Message::processSearch(int32_t requestType, int32_t responseType, const std::string &text)
{
    SLOG_DEBUG("%s(): type request = %d, type response = %d str = %s", "processSearch", requestType, responseType,
               text.c_str());
    bool found = false;
    bool abandoned = false;
    bool off = false;
    std::pair<std::string, std::string> contact;
    {
        // A phonebook search that a newer one follows is of no use to anyone: the screen
        // reads the table with the text it shows now. It is stopped rather than waited for;
        // a caller's lookup always runs to its end. The stop signal ends either.
        const bool phonebook = responseType != 1;
        auto abandon = [&] { return getStopFlag().load() || (phonebook && newerSearchWaiting()); };
        // The search's private files are gone before the answer goes out.
        LDAPSearch search(m_config->getSettings());
        off = !search.enabled();
        if (abandon()) {
            abandoned = true;
        } else {
            found = search.search(text, requestType, abandon);
            abandoned = search.abandoned();
        }
        if (found) {
            search.parseResult(responseType);
            contact = search.getContact();
        }
    }
    if (abandoned) {
        if (!getStopFlag().load())
            SLOG_INFO("Search for \"%s\" left for a newer request", text.c_str());
    } else if (!found)
        sendSearchResult(MODULE_PHONE, kSearchFailed, off ? kFailedDirectoryOff : 0);
    else if (responseType == 1)
        sendContactInfo(contact.first, contact.second);
    else
        sendSearchResult(MODULE_PHONE, kSearchDone);
}

void Message::sendSearchResult(uint8_t destination, uint8_t code, uint8_t detail)
{
    const uint8_t payload[2] = {code, detail};
    SLOG_DEBUG("Send search result from ldap to %s", getStringIpcModule(destination));
    if (MsgSend(payload, destination, sizeof(payload)) != 0)
        SLOG_ERROR("Cannot send message %d to %s", code, getStringIpcModule(destination));
}

void Message::sendContactInfo(const std::string &name, const std::string &number)
{
    // Texts stop at an embedded NUL, as the receiver reads them.
    const size_t nameLen = strnlen(name.c_str(), name.size());
    const size_t numberLen = strnlen(number.c_str(), number.size());
    std::vector<uint8_t> payload(nameLen + numberLen + 3, 0);
    payload[0] = kContactInfo;
    std::memcpy(&payload[1], name.data(), nameLen);
    std::memcpy(&payload[2 + nameLen], number.data(), numberLen);
    SLOG_DEBUG("Send contact info from ldap to %s", getStringIpcModule(MODULE_PHONE));
    if (MsgSend(payload.data(), MODULE_PHONE, static_cast<uint32_t>(payload.size())) != 0)
        SLOG_ERROR("Cannot send message %d to %s", kContactInfo, getStringIpcModule(MODULE_PHONE));
}

}  // namespace Ferrow
