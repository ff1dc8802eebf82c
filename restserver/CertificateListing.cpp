// Listing elements to reply objects.
#include "CertificateListing.h"

#include <cstring>
#include <ctime>

namespace Verano {

namespace {
using Allocator = rapidjson::Document::AllocatorType;

// The zone is matched as literal text, so the fields are UTC and need timegm, not mktime, which
// would apply the local zone. A space in the format matches any run of blanks, so "Jan  5 00:00:00
// 2026 GMT" is read too.
bool readDate(const std::string &text, std::time_t &out)
{
    std::tm tm{};
    const char *end = strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm);
    // Text left over after the zone makes the date unreadable.
    if (!end || *end)
        return false;
    out = timegm(&tm);
    return true;
}

std::string isoDate(std::time_t t)
{
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A member that is missing or of another type is left out of the reply, not written as null. Name
// and value are copied with the reply's allocator, so the reply does not depend on the listing.
void copyString(rapidjson::Value &to, const char *name, const rapidjson::Value &from, const char *source,
                Allocator &a)
{
    auto it = from.FindMember(source);
    if (it != from.MemberEnd() && it->value.IsString())
        to.AddMember(rapidjson::Value(name, a), rapidjson::Value(it->value, a), a);
}

void copyInt(rapidjson::Value &to, const char *name, const rapidjson::Value &from, const char *source, Allocator &a)
{
    // IsInt accepts only what fits a 32-bit int; 3000000000 would be left out.
    auto it = from.FindMember(source);
    if (it != from.MemberEnd() && it->value.IsInt())
        to.AddMember(rapidjson::Value(name, a), rapidjson::Value(it->value.GetInt()), a);
}

// Points into from, so it is good only while from lives unchanged. Null stands for both a missing
// member and one that is no object.
const rapidjson::Value *object(const rapidjson::Value &from, const char *name)
{
    auto it = from.FindMember(name);
    return it != from.MemberEnd() && it->value.IsObject() ? &it->value : nullptr;
}

void copyName(rapidjson::Value &to, const char *name, const rapidjson::Value &from, const char *source, Allocator &a)
{
    if (const rapidjson::Value *in = object(from, source)) {
        // Added even when neither name is present, as an empty object.
        rapidjson::Value out(rapidjson::kObjectType);
        copyString(out, "commonName", *in, "CommonName", a);
        copyString(out, "organization", *in, "OrganizationName", a);
        to.AddMember(rapidjson::Value(name, a), out, a);
    }
}

void copyValidity(rapidjson::Value &to, const rapidjson::Value &from, bool single, Allocator &a)
{
    const rapidjson::Value *in = object(from, "Validity");
    if (!in)
        return;
    auto before = in->FindMember("NotBefore"), after = in->FindMember("NotAfter");
    if (before == in->MemberEnd() || after == in->MemberEnd() || !before->value.IsString() ||
        !after->value.IsString())
        return;
    // Copies, because parseValidity rewrites its texts in place. Two strings that are no dates
    // still give a validity member, with the texts as they were and 0 days; a missing or
    // non-string date gives none.
    std::string notBefore = before->value.GetString(), notAfter = after->value.GetString();
    int days = 0;
    bool expired = true, valid = false;
    parseValidity(notBefore, notAfter, days, expired, valid);
    rapidjson::Value out(rapidjson::kObjectType);
    out.AddMember("notBefore", rapidjson::Value(notBefore.c_str(), a), a);
    out.AddMember("notAfter", rapidjson::Value(notAfter.c_str(), a), a);
    out.AddMember("daysRemaining", days, a);
    if (single) {
        out.AddMember("isExpired", expired, a);
        out.AddMember("isValid", valid, a);
    }
    to.AddMember("validity", out, a);
}
}  // namespace

void parseValidity(std::string &notBefore, std::string &notAfter, int &daysRemaining, bool &isExpired,
                   bool &isValid, std::time_t now)
{
    std::time_t from = 0, until = 0;
    // Both dates are read before either text is rewritten, so a bad second date leaves the first
    // unchanged as well.
    if (!readDate(notBefore, from) || !readDate(notAfter, until)) {
        daysRemaining = 0;
        isExpired = true;
        isValid = false;
        return;
    }
    notBefore = isoDate(from);
    notAfter = isoDate(until);
    // Days left from now, not the length of the validity.
    daysRemaining = static_cast<int>((static_cast<long long>(until) - now) / 86400);
    // The division above rounds toward zero: 25 hours left give 1 day, and an hour past the end
    // gives 0, so only this flag tells that case from a last day.
    isExpired = until < now;
    // Both ends count as valid. A certificate whose time has not begun is neither valid nor
    // expired.
    isValid = from <= now && now <= until;
}

int listingId(const rapidjson::Value &element)
{
    // Any element may stand in the listing; only an object can have members.
    if (!element.IsObject())
        return -1;
    auto it = element.FindMember("Id");
    return it != element.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : -1;
}

// element must be an object, since FindMember may not be called on anything else; the caller
// filters for that. Members appear in the order they are added here, so moving a line changes the
// reply.
rapidjson::Value certificateReply(const rapidjson::Value &element, bool single, Allocator &a)
{
    rapidjson::Value out(rapidjson::kObjectType);
    copyInt(out, "id", element, "Id", a);
    copyString(out, "type", element, "Type", a);
    copyString(out, "usage", element, "Usage", a);
    copyName(out, "subject", element, "Subject", a);
    copyName(out, "issuer", element, "Issuer", a);
    copyValidity(out, element, single, a);
    if (const rapidjson::Value *in = object(element, "Fingerprints")) {
        rapidjson::Value prints(rapidjson::kObjectType);
        // These names are the same in the listing and in the reply.
        for (const char *name : {"SHA1", "SHA256", "MD5"})
            copyString(prints, name, *in, name, a);
        out.AddMember("Fingerprints", prints, a);
    }
    if (single) {
        if (const rapidjson::Value *in = object(element, "KeyInfo")) {
            rapidjson::Value key(rapidjson::kObjectType);
            copyString(key, "algorithm", *in, "Algorithm", a);
            copyInt(key, "keySize", *in, "KeySize", a);
            copyString(key, "publicKey", *in, "PublicKey", a);
            out.AddMember("keyInfo", key, a);
        }
    }
    copyString(out, "serialNumber", element, "SerialNumber", a);
    copyInt(out, "version", element, "Version", a);
    if (single)
        copyString(out, "installationDate", element, "InstallationDate", a);
    return out;
}

}  // namespace Verano
