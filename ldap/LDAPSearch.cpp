// One directory search through ldapsearch and the reading of its LDIF output.
#include "LDAPSearch.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <unistd.h>

#include <phone/cloak.h>
#include <phone/run_root.h>

#include "service/ChildProcess.h"
#include "LDAPDatabase.h"
#include "service/ServiceLog.h"

namespace Ferrow {

namespace {
// Runs one directory query through the external ldapsearch program and turns its LDIF output into
// contacts. search builds the filter and arguments, hands the password over in a private file and
// sends the output to another; parseResult must follow on the same object, because the destructor
// deletes that output. parseStream collects an entry's values in two attribute maps, one for names
// and one for numbers, and takeEntry empties them at each blank line. Depending on the response
// type, a contact is kept in the object or inserted into the Contacts table.
const char kLogSource[] = "LDAPSearch";
const char kResultFile[] = "/tmp/ldap_search_result";
const char kPasswordFile[] = "/tmp/ldap_bind";

// A private file of the run root's /tmp (mode 0600); -1 when it cannot be made.
int makePrivateFile(const char *devicePath, std::string &path)
{
    // mkstemp overwrites the six X characters in this string, so it must be a writable copy. path
    // is assigned only on success, and the caller then has to close the descriptor and unlink the
    // file.
    std::string pattern = phone_path(std::string(devicePath) + ".XXXXXX");
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        SLOG_ERROR("Cannot create %s: %s", devicePath, std::strerror(errno));
        return -1;
    }
    path = pattern;
    return fd;
}

// Repeats until everything is written, since write may accept only part of the data. An
// interrupted call is retried; a return of 0 counts as failure, which keeps the loop from spinning
// forever.
bool writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Splits on spaces and tabs, and runs of them yield no empty words: " cn  sn " gives "cn" and
// "sn". An empty list gives an empty vector.
std::vector<std::string> words(const char *list)
{
    std::vector<std::string> out;
    const char *p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (p > start)
            out.emplace_back(start, p);
    }
    return out;
}

LDAPSearch::AttributeMap::iterator findAttribute(LDAPSearch::AttributeMap &map, const std::string &name)
{
    // Attribute names are case-insensitive in LDAP; ldapsearch prints them as the schema
    // spells them, not as they were configured.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0)
            return it;
    }
    return map.end();
}
}  // namespace

LDAPSearch::LDAPSearch(const LDAPSettings &settings) : m_settings(settings) {}

// m_settings is this object's own copy, so wiping the password here does not touch the
// configuration's record.
LDAPSearch::~LDAPSearch()
{
    explicit_bzero(m_settings.password.value, sizeof(m_settings.password.value));
    removeResultFile();
}

void LDAPSearch::removeResultFile()
{
    if (!m_resultPath.empty()) {
        unlink(m_resultPath.c_str());
        m_resultPath.clear();
    }
}

// DisplayName is optional, and one of the two filters is enough. makeFilter therefore still has to
// check that the template for the actual request type is present.
bool LDAPSearch::isConfigured() const
{
    const LDAPSettings &s = m_settings;
    bool configured = s.enable.value && s.serverAddress.value[0] && s.login.value[0] && s.password.value[0] &&
                      s.base.value[0] && s.nameAttributes.value[0] && s.numberAttributes.value[0] &&
                      (s.nameFilter.value[0] || s.numberFilter.value[0]);
    if (configured)
        return true;
    SLOG_ERROR("LDAP disabled or not configured");
    SLOG_DEBUG("Enable = %d", s.enable.value);
    SLOG_DEBUG("ServerAddress = %s", s.serverAddress.value);
    SLOG_DEBUG("ServerPort = %d", s.serverPort.value);
    SLOG_DEBUG("Base = %s", s.base.value);
    SLOG_DEBUG("Login = %s", s.login.value);
    SLOG_DEBUG("VersionProtocol = %d", s.versionProtocol.value);
    SLOG_DEBUG("MaxHits = %d", s.maxHits.value);
    SLOG_DEBUG("NameAttributes = %s", s.nameAttributes.value);
    SLOG_DEBUG("NumberAttributes = %s", s.numberAttributes.value);
    SLOG_DEBUG("DisplayName = %s", s.displayName.value);
    SLOG_DEBUG("NameFilter = %s", s.nameFilter.value);
    SLOG_DEBUG("NumberFilter = %s", s.numberFilter.value);
    SLOG_DEBUG("LookupForIncomingCall = %d", s.lookupForIncomingCall.value);
    SLOG_DEBUG("LookupForOutcomingCall = %d", s.lookupForOutcomingCall.value);
    SLOG_DEBUG("TLSMode = %d", s.tlsMode.value);
    SLOG_DEBUG("CheckCert = %d", s.checkCert.value);
    return false;
}

// Replaces the characters that have a meaning in an LDAP filter with a backslash and two hex
// digits, so typed text matches literally. For example '*' is 0x2a and becomes "\2a", and "(1)"
// becomes "\281\29". Other bytes, UTF-8 included, pass unchanged.
std::string LDAPSearch::escapeFilterValue(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reduces each run of '*' to one. Stars typed by the user are already "\2a" at this point, so only
// wildcards from the template or added by makeFilter are affected.
std::string LDAPSearch::collapseWildcards(const std::string &filter)
{
    std::string out;
    out.reserve(filter.size());
    for (char c : filter) {
        if (c == '*' && !out.empty() && out.back() == '*')
            continue;
        out += c;
    }
    return out;
}

// Puts the escaped text in place of every '%' in the template; a name search (type 0) also adds
// '*' to match by prefix. With "(cn=%*)" and "Ann", type 0 first gives "(cn=Ann**)", which
// collapses to "(cn=Ann*)". A number search (type 1) adds no star of its own. An empty result
// tells search to give up before any file is made.
std::string LDAPSearch::makeFilter(const std::string &text, int requestType) const
{
    if (requestType != 0 && requestType != 1) {
        SLOG_ERROR("Unknown request type %d", requestType);
        return {};
    }
    const char *templ = requestType == 0 ? m_settings.nameFilter.value : m_settings.numberFilter.value;
    if (!templ[0]) {
        SLOG_ERROR("Don't set %s for searching", requestType == 0 ? "NameFilter" : "NumberFilter");
        return {};
    }
    const std::string value = escapeFilterValue(text);
    std::string filter;
    for (const char *p = templ; *p; ++p) {
        if (*p != '%') {
            filter += *p;
            continue;
        }
        filter += value;
        if (requestType == 0)
            filter += '*';
    }
    return collapseWildcards(filter);
}

std::vector<std::string> LDAPSearch::makeArguments(const std::string &filter, const std::string &passwordFile) const
{
    const LDAPSettings &s = m_settings;
    std::string host = s.serverAddress.value;
    // An IPv6 address needs brackets inside the URI.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    // StartTLS keeps the plain "ldap" scheme, because the connection starts unencrypted and is
    // upgraded by -ZZ below, which makes ldapsearch fail if the upgrade does. Only LDAPS changes
    // the scheme.
    std::string uri = std::string(s.tlsMode.value == TLS_LDAPS ? "ldaps" : "ldap") + "://" + host + ":" +
                      std::to_string(s.serverPort.value);
    // The password is named by file, which keeps it out of the process's argument list.
    // "ldif-wrap=no" matters to the parser: it reads line by line and skips lines starting with a
    // space, so folded values would lose their tail. -LLL leaves out the comments and the version
    // line.
    std::vector<std::string> args = {"ldapsearch",
                                     "-x",
                                     "-H",
                                     uri,
                                     "-D",
                                     s.login.value,
                                     "-y",
                                     passwordFile,
                                     "-LLL",
                                     "-b",
                                     s.base.value,
                                     "-z",
                                     std::to_string(s.maxHits.value),
                                     "-P",
                                     std::to_string(s.versionProtocol.value),
                                     "-l",
                                     "5",
                                     "-o",
                                     "nettimeout=5",
                                     "-o",
                                     "ldif-wrap=no"};
    if (s.tlsMode.value == TLS_STARTTLS)
        args.push_back("-ZZ");
    // Everything after "--" is the filter and attribute names, never an option, whatever
    // the searched text or the configured lists hold.
    args.push_back("--");
    args.push_back(filter);
    // The server is asked only for attributes the parser can use. A word repeated across the lists
    // is passed repeatedly; an empty list adds nothing.
    for (const char *list : {s.nameAttributes.value, s.numberAttributes.value, s.displayName.value}) {
        for (auto &word : words(list))
            args.push_back(word);
    }
    return args;
}

// Every path after the password file is made reaches its unlink and both closes, so a new early
// return in between would leave the password on disk. On success the result file stays for
// parseResult.
bool LDAPSearch::search(const std::string &text, int requestType, const std::function<bool()> &abandon)
{
    m_abandoned = false;
    if (!isConfigured()) {
        SLOG_ERROR("LDAP can't make request");
        return false;
    }
    m_requestType = requestType;
    std::string filter = makeFilter(text, requestType);
    if (filter.empty())
        return false;

    // A repeated search on the same object must delete the old output first, because
    // makePrivateFile overwrites m_resultPath and the old name would be lost.
    removeResultFile();
    int outFd = makePrivateFile(kResultFile, m_resultPath);
    if (outFd < 0)
        return false;
    std::string passwordPath;
    int passwordFd = makePrivateFile(kPasswordFile, passwordPath);
    if (passwordFd < 0) {
        close(outFd);
        return false;
    }
    // -y takes the whole file as the password: no newline after it.
    bool written = writeAll(passwordFd, m_settings.password.value, std::strlen(m_settings.password.value));
    close(passwordFd);

    // Stays -1 when the password could not be written, so that case falls through to the failure
    // return after the cleanup.
    int rc = -1;
    if (written) {
        // "demand" makes the TLS library refuse a server whose certificate does not verify;
        // "never" means the certificate is not requested or checked.
        std::vector<std::string> env = {
            std::string("LDAPTLS_REQCERT=") + (m_settings.checkCert.value == 1 ? "demand" : "never")};
        const auto started = std::chrono::steady_clock::now();
        rc = ChildProcess::run(makeArguments(filter, passwordPath), env, outFd, kCommandTimeoutMs, [&] {
            // The answer is remembered in m_abandoned because the exit code alone does not tell a
            // requested stop from a failure. An empty function counts as "go on".
            m_abandoned = abandon && abandon();
            return m_abandoned;
        });
        // The elapsed time separates a timeout from other causes of -1: only a run that lasted the
        // full 6000 ms is reported as unanswered.
        if (rc == -1 && !m_abandoned &&
            std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kCommandTimeoutMs))
            SLOG_ERROR("ldapsearch gave no answer within %d s", kCommandTimeoutMs / 1000);
    } else {
        SLOG_ERROR("Cannot write %s: %s", kPasswordFile, std::strerror(errno));
    }
    unlink(passwordPath.c_str());
    close(outFd);

    // 4: the size limit was reached; the entries up to it are in the output.
    if (rc == 0 || rc == 4)
        return true;
    if (m_abandoned)
        return false;
    SLOG_ERROR("ldapsearch failed with exit code %d", rc);
    return false;
}

// For a phonebook search the table is cleared before the file is opened, so unreadable output
// leaves an empty table rather than the previous results.
void LDAPSearch::parseResult(int responseType)
{
    m_name.clear();
    m_number.clear();
    // A caller-name lookup leaves the phonebook results the user may be browsing alone.
    if (responseType != 1)
        LDAP::Database().clear();
    std::ifstream in(m_resultPath);
    if (!in)
        return;
    parseStream(in, responseType);
}

// Gathers values until a blank line closes the entry. The lines "cn: Ann" and "telephoneNumber:
// 100" followed by a blank line give the contact Ann, 100, if both attributes are configured.
void LDAPSearch::parseStream(std::istream &in, int responseType)
{
    AttributeMap names = makeAttributeMap(m_settings.nameAttributes.value);
    AttributeMap numbers = makeAttributeMap(m_settings.numberAttributes.value);
    // The preferred name is taken from the entry even when it is not one of the name
    // attributes; it is requested from the server anyway.
    if (m_settings.displayName.value[0] && findAttribute(names, m_settings.displayName.value) == names.end())
        names.emplace_back(m_settings.displayName.value, std::vector<std::string>{});
    m_name.clear();
    m_number.clear();

    std::string line;
    while (std::getline(in, line)) {
        // Without this, a line ending in CR LF would never look empty and no entry would be
        // closed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            if (!takeEntry(names, numbers, responseType))
                return;
            continue;
        }
        // Names are offered the line first, so an attribute listed in both maps counts as a name
        // only. Lines that match neither, such as "dn:", are dropped.
        if (!matchLine(names, line))
            matchLine(numbers, line);
    }
    // An entry without its closing empty line is incomplete and not taken.
}

// Chooses one name for the entry, in this order: the first DisplayName value, the first non-empty
// name value, then "Unknown". Each non-empty number becomes a contact under that name, so an entry
// with two numbers gives two rows. For response type 1 the first number found ends the reading; an
// entry without numbers yields nothing and reading goes on.
bool LDAPSearch::takeEntry(AttributeMap &names, AttributeMap &numbers, int responseType)
{
    std::string name;
    if (m_settings.displayName.value[0]) {
        auto it = findAttribute(names, m_settings.displayName.value);
        if (it != names.end() && !it->second.empty() && !it->second.front().empty())
            name = it->second.front();
    }
    if (name.empty())
        name = firstValue(names);
    if (name.empty())
        name = "Unknown";

    bool goOn = true;
    LDAP::Database database;
    for (auto &attribute : numbers) {
        for (const auto &number : attribute.second) {
            if (number.empty() || !goOn)
                continue;
            if (responseType == 1) {
                m_name = name;
                m_number = number;
                goOn = false;
            } else {
                database.insertContact(name, number);
            }
        }
    }
    // Only the values are emptied; the attribute names and their order serve the next entry. Left
    // in place, old values would be attached to the next person.
    for (auto &attribute : names)
        attribute.second.clear();
    for (auto &attribute : numbers)
        attribute.second.clear();
    return goOn;
}

// Keeps the configured order, which decides which value firstValue prefers. Duplicates are dropped
// without regard to case: "cn CN sn" gives "cn" and "sn".
LDAPSearch::AttributeMap LDAPSearch::makeAttributeMap(const char *list)
{
    AttributeMap map;
    for (auto &word : words(list)) {
        if (findAttribute(map, word) == map.end())
            map.emplace_back(word, std::vector<std::string>{});
    }
    return map;
}

bool LDAPSearch::matchLine(AttributeMap &map, const std::string &line)
{
    std::string name;
    std::string value;
    if (!parseAttribute(line, name, value))
        return false;
    auto it = findAttribute(map, name);
    if (it == map.end())
        return false;
    // An attribute may occur several times in an entry, so values are appended in the order they
    // arrive.
    it->second.push_back(value);
    return true;
}

// "cn: Ann" has its colon at 2, so the value starts at 4 and is "Ann"; only one space is skipped
// and further ones belong to the value. "cn:: QW5u" has a second colon and is decoded, also to
// "Ann". "cn:" alone succeeds with an empty value, which takeEntry and firstValue pass over.
bool LDAPSearch::parseAttribute(const std::string &line, std::string &name, std::string &value)
{
    if (line.empty() || line[0] == ' ' || line[0] == '#')
        return false;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    name = line.substr(0, colon);
    size_t rest = colon + 1;
    if (rest < line.size() && line[rest] == ':') {
        size_t start = line.find_first_not_of(' ', rest + 1);
        return decodeValue(start == std::string::npos ? std::string() : line.substr(start), value);
    }
    if (rest < line.size() && line[rest] == '<')
        return false;  // a value given by URL
    if (rest < line.size() && line[rest] == ' ')
        ++rest;
    value = line.substr(rest);
    return true;
}

// Trailing blanks are trimmed before decoding, and empty input is a valid empty value. On a
// decoding error value is left unchanged and the line is ignored by matchLine.
bool LDAPSearch::decodeValue(const std::string &encoded, std::string &value)
{
    std::string in = encoded;
    while (!in.empty() && (in.back() == ' ' || in.back() == '\t'))
        in.pop_back();
    if (in.empty()) {
        value.clear();
        return true;
    }
    // Decoded base64 is shorter than its text, four characters giving at most three bytes, so this
    // buffer has room to spare.
    std::vector<char> out(in.size() + 4);
    int n = base64Decode(in.c_str(), out.data(), out.size());
    if (n < 0)
        return false;
    // The length comes from the decoder rather than from a NUL, so zero bytes inside the data are
    // kept.
    value.assign(out.data(), static_cast<size_t>(n));
    return true;
}

// Attribute order outranks arrival order: with "cn sn" configured, a non-empty cn wins even if the
// server sent sn first. An empty return makes takeEntry fall back to "Unknown".
std::string LDAPSearch::firstValue(const AttributeMap &map)
{
    for (const auto &attribute : map) {
        for (const auto &value : attribute.second) {
            if (!value.empty())
                return value;
        }
    }
    return {};
}

}  // namespace Ferrow
