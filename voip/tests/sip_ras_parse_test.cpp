// The feature-event parser on the engine library: single documents and multipart bodies, what
// each names and reports active, forward numbers and the no-reply time; and which forward
// numbers may be written back to the configuration.
#include <gtest/gtest.h>

#include <string>

#include "sip/ras/pbx_sip_ras.h"

namespace {

// Names the boundary without the leading dashes; part() and END spell out the same string, so the
// three must change together.
const char *const MULTIPART_TYPE = "multipart/mixed;boundary=unique-boundary-1";

// The number sits on an indented line of its own, so a case expecting plain "2001" also checks
// that the surrounding white space is dropped. The extra text goes in after forwardTo, still
// inside the event element.
std::string forwarding(const std::string &type, const std::string &status, const std::string &to,
                       const std::string &extra = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<ForwardingEvent xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\">\r\n"
           "  <device>1001</device>\r\n"
           "  <forwardingType>" + type + "</forwardingType>\r\n"
           "  <forwardStatus>" + status + "</forwardStatus>\r\n"
           "  <forwardTo>\r\n    " + to + "\r\n  </forwardTo>\r\n" + extra +
           "</ForwardingEvent>\r\n";
}

std::string dnd(const std::string &on)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoNotDisturbEvent xmlns=\"http://www.ecma-international.org/"
           "standards/ecma-323/csta/ed3\"><device>1001</device><doNotDisturbOn>" + on +
           "</doNotDisturbOn></DoNotDisturbEvent>\n";
}

std::string part(const std::string &body)
{
    // The empty line ends the part's headers; without it the XML would be read as header text.
    return "--unique-boundary-1\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n" + body + "\r\n";
}

// The two trailing dashes make this the closing delimiter, so it goes after the last part.
const std::string END = "--unique-boundary-1--\r\n";

struct Case {
    const char *name;
    std::string body;
    const char *content_type;
    int rc;
    // Bit masks: 0x01 unconditional, 0x02 busy, 0x04 no-reply, 0x08 do-not-disturb. A service the
    // document names is set in present, and in active only if it is on: busy plus do-not-disturb,
    // both on, give 0x02 | 0x08 = 0x0A, while unconditional off gives 0x01 and 0x00.
    uint8_t present, active;
    // Expected number[0], number[1] and number[2]. A forward reported off still delivers its
    // number, as with 2002.
    std::string cfu, cfb, cfnr;
    int timeout;
};

TEST(RasParse, ReportsOfEveryForm)
{
    // Longer than the parser keeps: of the 200 digits the first 127 remain, and the call still
    // returns 0.
    const std::string long_number(200, '7');
    // Rows with rc -1 expect every result empty, even where a valid busy forward comes first in
    // the multipart: one bad part discards the whole report.
    const Case cases[] = {
        {"busy forward on", forwarding("forwardBusy", "true", "2001"), nullptr, 0, 0x02, 0x02, "", "2001", "", 0},
        {"unconditional off", forwarding("forwardImmediate", "false", "2002"), nullptr, 0, 0x01, 0x00, "2002", "", "",
         0},
        {"no-reply with ring time",
         forwarding("forwardNoAns", "true", "2003", "  <ringDuration>20</ringDuration>\r\n"), nullptr, 0, 0x04,
         0x04, "", "", "2003", 20},
        {"do-not-disturb on", dnd("true"), nullptr, 0, 0x08, 0x08, "", "", "", 0},
        {"do-not-disturb without true", dnd("false"), nullptr, 0, 0x08, 0x00, "", "", "", 0},
        {"number cut at 127", forwarding("forwardBusy", "true", long_number), nullptr, 0, 0x02, 0x02, "",
         long_number.substr(0, 127), "", 0},
        {"multipart, documents over several lines",
         part(forwarding("forwardBusy", "true", "2001")) + part(dnd("true")) + END, MULTIPART_TYPE, 0, 0x0A, 0x0A,
         "", "2001", "", 0},
        {"multipart without a Content-Type boundary",
         part(forwarding("forwardImmediate", "true", "2005")) + END, nullptr, 0, 0x01, 0x01, "2005", "", "", 0},
        {"multipart, a feature-event part with no document",
         part(forwarding("forwardBusy", "true", "2001")) +
             "--unique-boundary-1\r\nContent-Type: application/x-as-feature-event+xml\r\nContent-Length: 0\r\n\r\n" +
             END,
         MULTIPART_TYPE, -1, 0, 0, "", "", "", 0},
        {"multipart with a NUL byte",
         part(forwarding("forwardBusy", "true", "20") + std::string(1, '\0') + "01") + END, MULTIPART_TYPE, -1, 0, 0,
         "", "", "", 0},
        {"broken XML", "<?xml version=\"1.0\"?><ForwardingEvent><forwardingType>forwardBusy</forwarding",
         nullptr, -1, 0, 0, "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ras_notify_data out = {};
        // Set before the call to show that parsing leaves the account alone, on failure too.
        out.account = 5;
        // The length is passed explicitly, so the body with a NUL byte reaches the parser whole
        // instead of ending at that byte.
        EXPECT_EQ(c.rc, parse_ras_notify_xml_payload(c.body.data(), c.body.size(), c.content_type, &out));
        EXPECT_EQ(5, out.account);
        EXPECT_EQ(c.present, out.present);
        EXPECT_EQ(c.active, out.active);
        EXPECT_EQ(c.cfu, out.number[0]);
        EXPECT_EQ(c.cfb, out.number[1]);
        EXPECT_EQ(c.cfnr, out.number[2]);
        EXPECT_EQ(c.timeout, out.cfnr_timeout);
    }
    ras_notify_data out = {};
    // An empty body, and a null one with a non-zero length, are both refused.
    EXPECT_EQ(-1, parse_ras_notify_xml_payload("", 0, nullptr, &out));
    EXPECT_EQ(-1, parse_ras_notify_xml_payload(nullptr, 10, nullptr, &out));
}

// Forward numbers end up in Contact headers: nothing that could end or extend one is written.
TEST(RasParse, ForwardNumbersThatMayBeWritten)
{
    for (const char *ok : {"2001", "+49301234567", "*21#", "sip:2001@pbx.example.com"})
        EXPECT_TRUE(ras_number_is_safe(ok)) << ok;
    // In a header a semicolon would start a parameter and a comma a further entry, so these are
    // refused along with white space, line breaks, quotes and angle brackets.
    for (const char *bad : {"20 01", "<sip:x>", "2001\r\nX-Injected: 1", "a\"b", "2001;user=phone", "1,2", "a>b",
                            "\t2001"})
        EXPECT_FALSE(ras_number_is_safe(bad)) << bad;
}

}  // namespace
