// Configuration client base: eGet requests and the setting readers.
#include "service/Configuration.h"

#include <cstdlib>
#include <cstring>

#include <phone/parley.h>

#include "service/Logger.h"
#include "service/ServiceLog.h"

// Per-program variants of the request log lines (see service/README.md).
#ifndef SERVICE_GETCONFIG_LOG_FORMAT
#define SERVICE_GETCONFIG_LOG_FORMAT "Send eGet message, dst '%s', path '%s'"
#endif
#ifndef SERVICE_GETCONFIG_LOG_LEVEL
#define SERVICE_GETCONFIG_LOG_LEVEL LOG_FLAG_DEBUG
#endif
#ifndef SERVICE_PHONE_CONFIG_LOG_LEVEL
#define SERVICE_PHONE_CONFIG_LOG_LEVEL LOG_FLAG_DEBUG
#endif
#ifndef SERVICE_PHONE_CONFIG_SUBTREES
#define SERVICE_PHONE_CONFIG_SUBTREES                                                          \
    "config.Version", "config.Network", "config.VoIP", "config.System", "config.UserInterface", \
        "config.Trace"
#endif

namespace SERVICE_NAMESPACE {

namespace {
const char kLogSource[] = "Configuration";
const char kPrefix[] = "config.";
// sizeof counts the terminator too: 8 - 1 = 7 characters to compare or to skip.
const size_t kPrefixLen = sizeof(kPrefix) - 1;
Configuration *g_configuration = nullptr;

bool hasPrefix(const char *path)
{
    return std::strncmp(path, kPrefix, kPrefixLen) == 0;
}
}  // namespace

Configuration *Configuration::getInstance()
{
    if (!g_configuration)
        g_configuration = new Configuration();
    return g_configuration;
}

void Configuration::destroyInstance()
{
    delete g_configuration;
    g_configuration = nullptr;
}

// Fetching the Logger here creates it if needed, so it exists before the first configuration is
// applied.
Configuration::Configuration() : m_logger(Logger::getInstance()), m_settings{} {}

Configuration::~Configuration() = default;

// Returns once the request is sent, without waiting for the answer, which comes in through the
// receive loop and Message::processConfig. On false, waitMessage calls again after kRetrySendMs
// instead of kResendMs.
bool Configuration::sendGetConfig(const char *nodePath)
{
    // A program that defines the level as 0 gets no request line at all.
    if (SERVICE_GETCONFIG_LOG_LEVEL)
        SLOG(SERVICE_GETCONFIG_LOG_LEVEL, SERVICE_GETCONFIG_LOG_FORMAT, getStringIpcModule(MODULE_CONFIG),
             nodePath);
    config_object *object = create_config_object(0);
    if (!object)
        return false;
    bool sent = object->begin(object, MODULE_CONFIG, eGet) == 0 &&
                object->add(object, nodePath, nullptr, nullptr) == 0 && object->send(object) == 0;
    freeConfigObject(object);
    return sent;
}

bool Configuration::sendGetPhoneConfig()
{
    static const char *const subtrees[] = {SERVICE_PHONE_CONFIG_SUBTREES};
    SLOG(SERVICE_PHONE_CONFIG_LOG_LEVEL, "%s: Send eGet message, dst '%s'", "sendGetPhoneConfig",
         getStringIpcModule(MODULE_CONFIG));
    config_object *object = create_config_object(0);
    if (!object)
        return false;
    bool sent = object->begin(object, MODULE_CONFIG, eGet) == 0;
    // All subtrees travel in one request. After a failed add the remaining adds and the send are
    // skipped, so a partial request never goes out.
    for (const char *subtree : subtrees)
        sent = sent && object->add(object, subtree, nullptr, nullptr) == 0;
    sent = sent && object->send(object) == 0;
    freeConfigObject(object);
    return sent;
}

// Shared with Message::processConfig. The release function is reached through the object, so it
// has to run before the object itself is freed.
void Configuration::freeConfigObject(config_object *object)
{
    if (!object)
        return;
    object->release(object);
    free_config_object(object);
}

// Looks the node up as given and then without the leading "config.", so a parameter of
// "config.Trace.Common" is also found under "Trace.Common". Null means that neither form has it.
const char *Configuration::findValue(config_object *object, const char *nodePath, const char *param)
{
    if (!object || !nodePath)
        return nullptr;
    const char *value = object->getValue(object, nodePath, param);
    if (!value && hasPrefix(nodePath))
        value = object->getValue(object, nodePath + kPrefixLen, param);
    return value;
}

// A missing parameter leaves the cell untouched and returns false. Only the exact text "true"
// gives 1; "True" and "1" are stored as 0, with set still 1.
bool Configuration::readBool(BoolSetting &cell, config_object *object, const char *nodePath, const char *param)
{
    const char *text = findValue(object, nodePath, param);
    if (!text)
        return false;
    cell.value = std::strcmp(text, "true") == 0 ? 1 : 0;
    cell.set = 1;
    return true;
}

bool Configuration::readInt(IntSetting &cell, config_object *object, const char *nodePath, const char *param)
{
    const char *text = findValue(object, nodePath, param);
    if (!text)
        return false;
    // atoi stops at the first character that is not a digit: "12ms" gives 12, and text without a
    // leading number gives 0.
    cell.value = std::atoi(text);
    cell.set = 1;
    return true;
}

bool Configuration::readString(StringSetting &cell, config_object *object, const char *nodePath,
                               const char *param)
{
    const char *text = findValue(object, nodePath, param);
    if (!text)
        return false;
    // The cleared buffer and the limit of one less than its size keep the last byte zero, so
    // longer text is cut but stays terminated.
    std::memset(cell.value, 0, sizeof(cell.value));
    std::strncpy(cell.value, text, sizeof(cell.value) - 1);
    cell.set = 1;
    return true;
}

// Unlike readBool, this takes only "1" as on. With flags 5 and mask 4, the text "0" leaves 1; a
// missing parameter leaves flags at 5.
bool Configuration::readFlag(uint32_t &flags, uint32_t mask, config_object *object, const char *nodePath,
                             const char *param)
{
    const char *text = findValue(object, nodePath, param);
    if (!text)
        return false;
    if (std::strcmp(text, "1") == 0)
        flags |= mask;
    else
        flags &= ~mask;
    return true;
}

// The short readers use the object from beginApply and the section from the latest applySection
// call. Outside beginApply and endApply the object is null and they return false.
bool Configuration::readBool(BoolSetting &cell, const char *param)
{
    return readBool(cell, m_object, m_section.c_str(), param);
}

bool Configuration::readInt(IntSetting &cell, const char *param)
{
    return readInt(cell, m_object, m_section.c_str(), param);
}

bool Configuration::readString(StringSetting &cell, const char *param)
{
    return readString(cell, m_object, m_section.c_str(), param);
}

// Remembers the section even when the node is absent, so the caller has to test the result before
// reading from it.
bool Configuration::applySection(const char *nodePath)
{
    m_section = nodePath;
    if (!m_object)
        return false;
    bool present = m_object->hasNode(m_object, nodePath) ||
                   (hasPrefix(nodePath) && m_object->hasNode(m_object, nodePath + kPrefixLen));
    if (present)
        SLOG_DEBUG("Apply section %s", nodePath);
    return present;
}

// Each applySection call moves the section the short readers use, so the reads must stay directly
// below their own call.
void Configuration::applyTrace()
{
    TraceSettings &trace = m_settings.trace;
    if (applySection("config.Trace.Common")) {
        readBool(trace.commonEnable, "Enable");
        readString(trace.commonMode, "Mode");
    }
    if (applySection(SERVICE_TRACE_NODE)) {
        readBool(trace.error, "Error");
        readBool(trace.warning, "Warning");
        readBool(trace.info, "Info");
        readBool(trace.debug, "Debug");
#ifdef SERVICE_TRACE_PJLEVEL
        readInt(trace.pjLevel, "PJLevel");
#endif
    }
}

bool Configuration::anyTraceSet() const
{
    const TraceSettings &t = m_settings.trace;
    return t.commonEnable.set || t.commonMode.set || t.error.set || t.warning.set || t.info.set || t.debug.set
#ifdef SERVICE_TRACE_PJLEVEL
           || t.pjLevel.set
#endif
        ;
}

// Opens the pass that endApply closes. Reading the trace nodes moves the current section, so code
// that goes on reading afterwards has to call applySection first.
void Configuration::beginApply(config_object *object)
{
    m_object = object;
    if (applySection("config.Trace")) {
        applyTrace();
        // With no trace parameter set the Logger is not called, so its sink and levels stay as
        // they are.
        if (anyTraceSet())
            m_logger->applySettings(m_settings.trace);
    }
}

void Configuration::endApply()
{
    resetFlags();
    // Message::processConfig frees the object after applyConfig returns, so the pointer must not
    // be kept past the pass.
    m_object = nullptr;
}

}  // namespace SERVICE_NAMESPACE
