// Configuration client base: asks the configuration daemon for subtrees and reads the
// received values into setting cells. The program supplies applyConfig and resetFlags
// (and may add members through SERVICE_CONFIGURATION_MEMBERS).
#ifndef SERVICE_CONFIGURATION_H
#define SERVICE_CONFIGURATION_H

#include <cstdint>
#include <string>

#include <phone/config_object.h>

#include "service/Setting.h"

// The program's settings record: its own cells followed by a TraceSettings member `trace`.
#include SERVICE_SETTINGS_HEADER

#ifndef SERVICE_CONFIGURATION_MEMBERS
#define SERVICE_CONFIGURATION_MEMBERS
#endif

namespace SERVICE_NAMESPACE {

class Logger;

class Configuration {
public:
    using Settings = SERVICE_SETTINGS_TYPE;

    // Process-wide; created on first use on the main thread.
    static Configuration *getInstance();
    static void destroyInstance();

    virtual ~Configuration();
    Configuration(const Configuration &) = delete;
    Configuration &operator=(const Configuration &) = delete;

    // One eGet request to module 1 for the subtree at nodePath; true when it was sent.
    bool sendGetConfig(const char *nodePath);
    // One eGet request for every subtree the program reads; true when it was sent.
    bool sendGetPhoneConfig();
    static void freeConfigObject(config_object *object);

    // Supplied by the program: applies a loaded answer or change notice. The caller keeps
    // ownership of object. Its shape: beginApply(object); applySection for each of the
    // program's own sections, reading their cells; endApply().
    void applyConfig(config_object *object);

    Settings &getSettings() { return m_settings; }

    // getValue, retried without the leading "config." when that misses.
    static const char *findValue(config_object *object, const char *nodePath, const char *param);

    // Readers: true when the parameter was found; a missing one leaves the cell untouched.
    static bool readBool(BoolSetting &cell, config_object *object, const char *nodePath, const char *param);
    static bool readInt(IntSetting &cell, config_object *object, const char *nodePath, const char *param);
    static bool readString(StringSetting &cell, config_object *object, const char *nodePath, const char *param);
    static bool readFlag(uint32_t &flags, uint32_t mask, config_object *object, const char *nodePath,
                         const char *param);
    // The same against the current object and section (inside applyConfig only).
    bool readBool(BoolSetting &cell, const char *param);
    bool readInt(IntSetting &cell, const char *param);
    bool readString(StringSetting &cell, const char *param);

    // Makes nodePath the current section; true when the current object holds it.
    bool applySection(const char *nodePath);
    // Reads config.Trace.Common and the program's trace node into the trace cells.
    void applyTrace();
    // Supplied by the program: clears the set bytes of its own cells (not the trace cells).
    void resetFlags();

    // Start of applyConfig: makes object current and applies "config.Trace" when present.
    void beginApply(config_object *object);
    // End of applyConfig: resetFlags, then forgets the current object.
    void endApply();

    SERVICE_CONFIGURATION_MEMBERS

private:
    Configuration();
    bool anyTraceSet() const;

    Logger *m_logger;
    Settings m_settings;
    std::string m_section;
    config_object *m_object = nullptr;
};

#ifdef SERVICE_CONFIGURATION_ALIAS
using SERVICE_CONFIGURATION_ALIAS = Configuration;
#endif

}  // namespace SERVICE_NAMESPACE

#endif
