// The control tool's listing turned into reply objects, and the validity dates.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "CertificateListing.h"
#include "JsonText.h"

namespace Verano {
namespace {

// 2024-06-01T00:00:00Z
const time_t kNow = 1717200000;

// Checks how the control tool's certificate listing becomes JSON reply text. The date test gives
// parseValidity the fixed time kNow, so its day counts never change with the calendar. The other
// tests pass an element through reply(), which parses it, builds the object with certificateReply,
// prints it with jsonText and masks the day count. They compare the whole text, so member order
// and indentation count too.
TEST(VeranoListing, ValidityDates)
{
    struct Case {
        const char *notBefore, *notAfter;
        const char *isoBefore, *isoAfter;
        int days;
        bool expired, valid;
    };
    // From kNow to 1 January 2025 is 30+31+31+30+31+30+31 = 214 days. An end 86399 seconds away
    // gives 0 days and is still valid; one 36 hours past is -1.5 days, cut to -1. A start in July
    // is neither expired nor valid.
    const Case cases[] = {
        // Whole days to the end, cut toward zero.
        {"Jan  1 00:00:00 2024 GMT", "Jan  1 00:00:00 2025 GMT", "2024-01-01T00:00:00Z", "2025-01-01T00:00:00Z", 214,
         false, true},
        {"Jan  1 00:00:00 2024 GMT", "Jun  1 23:59:59 2024 GMT", "2024-01-01T00:00:00Z", "2024-06-01T23:59:59Z", 0,
         false, true},
        {"Jan  1 00:00:00 2024 GMT", "May 30 12:00:00 2024 GMT", "2024-01-01T00:00:00Z", "2024-05-30T12:00:00Z", -1,
         true, false},
        {"Jul  1 00:00:00 2024 GMT", "Jul  1 00:00:00 2025 GMT", "2024-07-01T00:00:00Z", "2025-07-01T00:00:00Z", 395,
         false, false},
        // Unreadable: texts kept, 0, expired, not valid.
        {"Jan  1 00:00:00 2024", "Jan  1 00:00:00 2025 GMT", "Jan  1 00:00:00 2024", "Jan  1 00:00:00 2025 GMT", 0,
         true, false},
        {"Jan  1 00:00:00 2024 GMT", "2025-01-01", "Jan  1 00:00:00 2024 GMT", "2025-01-01", 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notAfter);
        std::string from = c.notBefore, to = c.notAfter;
        // These starting values are the opposite of what unreadable dates must give (0, true,
        // false), so an early return that left them unset would fail.
        int days = 99;
        bool expired = false, valid = true;
        parseValidity(from, to, days, expired, valid, kNow);
        EXPECT_EQ(c.isoBefore, from);
        EXPECT_EQ(c.isoAfter, to);
        EXPECT_EQ(c.days, days);
        EXPECT_EQ(c.expired, expired);
        EXPECT_EQ(c.valid, valid);
    }
}

const char kElement[] = R"({
  "Extra": 1, "Version": 3, "SerialNumber": "0A", "Id": 7, "Usage": "VoIP", "Type": "X.509",
  "InstallationDate": "Jan  2 00:00:00 2024 GMT",
  "KeyInfo": {"PublicKey": "PK", "KeySize": 256, "Algorithm": "id-ecPublicKey"},
  "Fingerprints": {"MD5": "M", "SHA256": "S2", "SHA1": "S1"},
  "Validity": {"NotAfter": "Jan  1 00:00:00 2125 GMT", "NotBefore": "Jan  1 00:00:00 2024 GMT"},
  "Issuer": {"CommonName": "CA", "OrganizationName": "Maker"},
  "Subject": {"OrganizationName": "Maker", "CommonName": "phone"}
})";

std::string reply(const char *json, bool single)
{
    rapidjson::Document listing;
    listing.Parse(json);
    // Only lends its allocator to v, so it has to outlive v.
    rapidjson::Document out;
    rapidjson::Value v = certificateReply(listing, single, out.GetAllocator());
    std::string text = jsonText(v);
    // daysRemaining depends on today.
    size_t at = text.find("\"daysRemaining\": ");
    // The label is 17 characters long, so at + 17 is the first character of the number. It ends at
    // a comma when isExpired follows, and at a line break when it is the last member.
    if (at != std::string::npos)
        text.replace(at + 17, text.find_first_of(",\n", at) - at - 17, "N");
    return text;
}

TEST(VeranoListing, ReplyMembersInOrder)
{
    // The order is that of the reply, not of kElement, and "Extra" is dropped. The end in 2125
    // keeps isExpired false although today's clock is used here.
    EXPECT_EQ(R"({
    "id": 7,
    "type": "X.509",
    "usage": "VoIP",
    "subject": {
        "commonName": "phone",
        "organization": "Maker"
    },
    "issuer": {
        "commonName": "CA",
        "organization": "Maker"
    },
    "validity": {
        "notBefore": "2024-01-01T00:00:00Z",
        "notAfter": "2125-01-01T00:00:00Z",
        "daysRemaining": N,
        "isExpired": false,
        "isValid": true
    },
    "Fingerprints": {
        "SHA1": "S1",
        "SHA256": "S2",
        "MD5": "M"
    },
    "keyInfo": {
        "algorithm": "id-ecPublicKey",
        "keySize": 256,
        "publicKey": "PK"
    },
    "serialNumber": "0A",
    "version": 3,
    "installationDate": "Jan  2 00:00:00 2024 GMT"
}
)",
              reply(kElement, true));
    // Without single, isExpired, isValid, keyInfo and installationDate are gone; the rest is
    // unchanged.
    EXPECT_EQ(R"({
    "id": 7,
    "type": "X.509",
    "usage": "VoIP",
    "subject": {
        "commonName": "phone",
        "organization": "Maker"
    },
    "issuer": {
        "commonName": "CA",
        "organization": "Maker"
    },
    "validity": {
        "notBefore": "2024-01-01T00:00:00Z",
        "notAfter": "2125-01-01T00:00:00Z",
        "daysRemaining": N
    },
    "Fingerprints": {
        "SHA1": "S1",
        "SHA256": "S2",
        "MD5": "M"
    },
    "serialNumber": "0A",
    "version": 3
}
)",
              reply(kElement, false));
}

TEST(VeranoListing, WrongTypesAreLeftOut)
{
    const char element[] = R"({"Id": "7", "Type": 1, "Subject": "phone", "Issuer": {"CommonName": 5},
        "Validity": {"NotBefore": "Jan  1 00:00:00 2024 GMT"}, "Fingerprints": {"SHA1": 1, "MD5": "M"},
        "KeyInfo": [], "Version": "3"})";
    // A member of the wrong type vanishes alone: the issuer stays as an empty object when its name
    // is a number. Validity goes as a whole because NotAfter is missing.
    EXPECT_EQ(R"({
    "issuer": {},
    "Fingerprints": {
        "MD5": "M"
    }
}
)",
              reply(element, true));
    rapidjson::Document d;
    d.Parse(element);
    EXPECT_EQ(-1, listingId(d));
    // Elements that are not objects must give -1 as well, even the array that holds a 7.
    for (const char *element : {"5", "\"Id\"", "[7]", "null"}) {
        d.Parse(element);
        EXPECT_EQ(-1, listingId(d)) << element;
    }
}

}  // namespace
}  // namespace Verano
