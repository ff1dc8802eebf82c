// One directory search: the filter, the ldapsearch run and the reading of its LDIF output.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LDAPSettings.h"

namespace Ferrow {

class LDAPSearch {
public:
    // Attribute name -> the values one entry carries, in the order of the configured list.
    using AttributeMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // A whole search runs at most this long, whatever the server does: ldapsearch's own
    // limits (-l 5, nettimeout=5) bound neither a bind nor a reply that never comes.
    static constexpr int kCommandTimeoutMs = 6000;

    explicit LDAPSearch(const LDAPSettings &settings);
    ~LDAPSearch();
    LDAPSearch(const LDAPSearch &) = delete;
    LDAPSearch &operator=(const LDAPSearch &) = delete;

    // Logs why not (and the settings, password excepted) when it is not.
    bool isConfigured() const;
    // The directory is switched on (Enable); off is not a failure to report as one.
    bool enabled() const { return m_settings.enable.value; }
    // The configured template of the request type with text put in, escaped; empty when
    // that template is not set.
    std::string makeFilter(const std::string &text, int requestType) const;
    // The argument vector of ldapsearch for filter (the -y file named passwordFile).
    std::vector<std::string> makeArguments(const std::string &filter, const std::string &passwordFile) const;
    // Runs ldapsearch; true when it ended with 0 or 4 (size limit reached). abandon is asked
    // while it runs: true stops it (abandoned() tells this apart from a failure).
    bool search(const std::string &text, int requestType, const std::function<bool()> &abandon = {});
    bool abandoned() const { return m_abandoned; }
    // Reads the output of the last search. Response type 1 keeps the first contact found;
    // any other replaces the Contacts table with every contact.
    void parseResult(int responseType);
    // Same, from an LDIF stream (exposed for tests).
    void parseStream(std::istream &in, int responseType);
    std::pair<std::string, std::string> getContact() const { return {m_name, m_number}; }

    static std::string escapeFilterValue(const std::string &text);
    static std::string collapseWildcards(const std::string &filter);
    static AttributeMap makeAttributeMap(const char *list);
    // Offers one LDIF line to map; true when one of its attributes took the value.
    static bool matchLine(AttributeMap &map, const std::string &line);
    // Splits "name: value" / "name:: base64"; false for lines that carry no plain value.
    static bool parseAttribute(const std::string &line, std::string &name, std::string &value);
    static bool decodeValue(const std::string &encoded, std::string &value);
    static std::string firstValue(const AttributeMap &map);

private:
    // Handles one finished entry; false when reading should stop.
    bool takeEntry(AttributeMap &names, AttributeMap &numbers, int responseType);
    void removeResultFile();

    LDAPSettings m_settings;
    int m_requestType = 0;
    bool m_abandoned = false;
    std::string m_name;
    std::string m_number;
    std::string m_resultPath;
};

}  // namespace Ferrow
