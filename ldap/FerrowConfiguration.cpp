// Ferrow's configuration hooks: the trace settings and the directory settings.
#include <cstring>

#include <phone/cloak.h>

#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Ferrow {

namespace {
// Fills the directory settings from a configuration object. applyConfig brackets the work with
// beginApply and endApply, and readLDAPSettings runs between them only when applySection accepts
// the LDAP node. Values land in m_settings, which LDAPSearch later copies for each search. The
// password takes a longer path than the rest: it is decrypted in a temporary buffer and stored
// only if that succeeds.
const char kLogSource[] = "FerrowConfiguration";
const char kLDAPNode[] = "config.UserInterface.PhoneBook.LDAP";
}  // namespace

void Configuration::applyConfig(config_object *object)
{
    beginApply(object);
    if (applySection(kLDAPNode))
        readLDAPSettings();
    endApply();
}

void Configuration::readLDAPSettings()
{
    LDAPSettings &s = m_settings;
    readBool(s.enable, "Enable");
    readString(s.serverAddress, "ServerAddress");
    readInt(s.serverPort, "ServerPort");
    readString(s.base, "Base");
    readString(s.login, "Login");
    readInt(s.versionProtocol, "VersionProtocol");
    readInt(s.maxHits, "MaxHits");
    readString(s.nameAttributes, "NameAttributes");
    readString(s.numberAttributes, "NumberAttributes");
    readString(s.displayName, "DisplayName");
    readString(s.nameFilter, "NameFilter");
    readString(s.numberFilter, "NumberFilter");
    readBool(s.lookupForIncomingCall, "LookupForIncomingCall");
    readBool(s.lookupForOutcomingCall, "LookupForOutcomingCall");
    // The text is turned into a number here, so set is raised by hand. Unrecognised text still
    // counts as set, while an absent parameter leaves both value and flag untouched.
    if (const char *text = findValue(m_object, m_section.c_str(), "TLSMode")) {
        s.tlsMode.value = parseTLSMode(text);
        s.tlsMode.set = 1;
    }
    if (const char *text = findValue(m_object, m_section.c_str(), "CheckCert")) {
        s.checkCert.value = parseCheckCert(text);
        s.checkCert.set = 1;
    }

    // Decryption works in place on this local copy, so a failure leaves the stored password and
    // its flag as they were.
    StringSetting secret{};
    if (readString(secret, "Password")) {
        // An empty value means "no password"; there is nothing to decrypt.
        int rc = secret.value[0] ? decryptConfigurationParameter(0, secret.value, sizeof(secret.value)) : 0;
        if (rc == 0) {
            std::memcpy(s.password.value, secret.value, sizeof(s.password.value));
            // The search takes the password's length with strlen, so the last byte must be NUL
            // whatever was decrypted.
            s.password.value[sizeof(s.password.value) - 1] = '\0';
            s.password.set = 1;
        } else {
            SLOG_ERROR("%s", getCryptoAPIError(rc));
        }
        explicit_bzero(secret.value, sizeof(secret.value));
    }
}

// The comparison is case-sensitive: "LDAPS" gives 2, but "ldaps" gives 0.
int Configuration::parseTLSMode(const char *text)
{
    if (std::strcmp(text, "StartTLS") == 0)
        return TLS_STARTTLS;
    if (std::strcmp(text, "LDAPS") == 0)
        return TLS_LDAPS;
    return TLS_NONE;
}

int Configuration::parseCheckCert(const char *text)
{
    return std::strcmp(text, "Full") == 0 ? 1 : 0;
}

// Clears only the set flags; the values stay. A setting added to LDAPSettings must join one of
// these lists, or its flag survives the reset.
void Configuration::resetFlags()
{
    LDAPSettings &s = m_settings;
    BoolSetting *bools[] = {&s.enable, &s.lookupForIncomingCall, &s.lookupForOutcomingCall};
    IntSetting *ints[] = {&s.serverPort, &s.versionProtocol, &s.maxHits, &s.tlsMode, &s.checkCert};
    StringSetting *strings[] = {&s.serverAddress, &s.base,        &s.login,      &s.password,    &s.nameAttributes,
                                &s.numberAttributes, &s.displayName, &s.nameFilter, &s.numberFilter};
    for (auto *c : bools)
        c->set = 0;
    for (auto *c : ints)
        c->set = 0;
    for (auto *c : strings)
        c->set = 0;
}

}  // namespace Ferrow
