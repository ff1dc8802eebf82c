// Search filters, the ldapsearch argument vector and the reading of LDIF results.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "LDAPDatabase.h"
#include "LDAPSearch.h"
#include "testing/RunRoot.h"

using namespace Ferrow;

namespace {

// Fills a text setting as if it had been configured. Clearing the cell and copying at most one
// byte less than its size keeps it terminated; longer text is cut.
void put(StringSetting &cell, const char *text)
{
    std::memset(cell.value, 0, sizeof(cell.value));
    std::strncpy(cell.value, text, sizeof(cell.value) - 1);
    cell.set = 1;
}

// A complete configuration that isConfigured accepts; each test changes only the fields it is
// about. The braces zero everything not assigned here.
LDAPSettings makeSettings()
{
    LDAPSettings s{};
    s.enable.value = 1;
    put(s.serverAddress, "dir.example.org");
    s.serverPort.value = 389;
    put(s.base, "ou=people,dc=example,dc=org");
    put(s.login, "cn=reader,dc=example,dc=org");
    put(s.password, "pw");
    s.versionProtocol.value = 3;
    s.maxHits.value = 25;
    // The two spaces are deliberate: splitting the list must not produce an empty attribute, which
    // the argument test would see between cn and sn.
    put(s.nameAttributes, "cn  sn");
    put(s.numberAttributes, "telephoneNumber mobile");
    put(s.displayName, "displayName");
    put(s.nameFilter, "(|(cn=*%)(sn=%))");
    put(s.numberFilter, "(telephoneNumber=%)");
    return s;
}

// For a name search (type 0) makeFilter puts the escaped text in place of each % and adds a
// wildcard after it. Special characters become a backslash and two hex digits, so typed text
// cannot alter the structure of the filter. With "(cn=%*)" and "Ann" the added star meets the one
// in the template, and the two must end up as one: "(cn=Ann*)".
TEST(FerrowFilter, TextIsEscapedAndWildcardsCollapse)
{
    struct Case {
        const char *nameTemplate;
        const char *text;
        int type;
        std::string filter;
    } const cases[] = {
        {"(cn=%)", "Ann", 0, "(cn=Ann*)"},
        {"(cn=%*)", "Ann", 0, "(cn=Ann*)"},
        {"(|(cn=*%)(sn=%))", "Ann", 0, "(|(cn=*Ann*)(sn=Ann*))"},
        {"(cn=%)", "a*b(c)d\\e", 0, "(cn=a\\2ab\\28c\\29d\\5ce*)"},
        {"(cn=%)", "", 0, "(cn=*)"},
        {"(cn=%)", "x)(objectClass=*", 0, "(cn=x\\29\\28objectClass=\\2a*)"},
        {"(cn=%)", "123", 1, "(telephoneNumber=123)"},  // number template, no wildcard
        {"", "Ann", 0, ""},                             // no template: no filter
        {"(cn=%)", "Ann", 2, ""},                       // unknown request type
    };
    for (const auto &c : cases) {
        LDAPSettings s = makeSettings();
        // Only the name template varies. The type 1 row therefore gets its result from the number
        // filter of makeSettings, whatever its first column says.
        put(s.nameFilter, c.nameTemplate);
        LDAPSearch search(s);
        EXPECT_EQ(c.filter, search.makeFilter(c.text, c.type)) << c.nameTemplate << " " << c.text;
    }
}

// Checks the whole vector, order included. The password appears only as the path of a file after
// -y, so it does not show in the process list. An IPv6 address needs brackets, or its colons would
// run into the port.
TEST(FerrowArguments, OptionsComeBeforeTheFilterAndTlsModesChangeThem)
{
    struct Case {
        const char *server;
        int tlsMode;
        const char *uri;
        bool startTls;
    } const cases[] = {{"dir.example.org", TLS_NONE, "ldap://dir.example.org:389", false},
                       {"dir.example.org", TLS_STARTTLS, "ldap://dir.example.org:389", true},
                       {"dir.example.org", TLS_LDAPS, "ldaps://dir.example.org:389", false},
                       {"fd00::5", TLS_NONE, "ldap://[fd00::5]:389", false}};
    for (const auto &c : cases) {
        LDAPSettings s = makeSettings();
        put(s.serverAddress, c.server);
        s.tlsMode.value = c.tlsMode;
        LDAPSearch search(s);
        std::vector<std::string> expected = {
            "ldapsearch", "-x", "-H", c.uri, "-D", "cn=reader,dc=example,dc=org", "-y", "/r/pw", "-LLL", "-b",
            "ou=people,dc=example,dc=org", "-z", "25", "-P", "3", "-l", "5", "-o", "nettimeout=5", "-o",
            "ldif-wrap=no"};
        // With the doubled Z, ldapsearch gives up when StartTLS fails; a single one would let it
        // go on unencrypted.
        if (c.startTls)
            expected.push_back("-ZZ");
        // The "--" ends the options, so a filter that begins with a dash, as here, is not read as
        // one. The requested attributes follow the filter: names, then numbers, then the display
        // name.
        for (const char *tail : {"--", "-(cn=x*)", "cn", "sn", "telephoneNumber", "mobile", "displayName"})
            expected.push_back(tail);
        EXPECT_EQ(expected, search.makeArguments("-(cn=x*)", "/r/pw")) << c.uri;
    }
}

TEST(FerrowConfigured, EveryRequiredSettingCounts)
{
    EXPECT_TRUE(LDAPSearch(makeSettings()).isConfigured());
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        const char *what;
        void (*change)(LDAPSettings &);
    } const cases[] = {
        {"disabled", [](LDAPSettings &s) { s.enable.value = 0; }},
        {"no server", [](LDAPSettings &s) { put(s.serverAddress, ""); }},
        {"no login", [](LDAPSettings &s) { put(s.login, ""); }},
        {"no password", [](LDAPSettings &s) { put(s.password, ""); }},
        {"no base", [](LDAPSettings &s) { put(s.base, ""); }},
        {"no name attributes", [](LDAPSettings &s) { put(s.nameAttributes, ""); }},
        {"no number attributes", [](LDAPSettings &s) { put(s.numberAttributes, ""); }},
        {"no filters", [](LDAPSettings &s) { put(s.nameFilter, ""); put(s.numberFilter, ""); }},
    };
    for (const auto &c : cases) {
        LDAPSettings s = makeSettings();
        c.change(s);
        EXPECT_FALSE(LDAPSearch(s).isConfigured()) << c.what;
    }
    // Either filter alone will do; only the row that empties both makes the settings incomplete.
    LDAPSettings oneFilter = makeSettings();
    put(oneFilter.nameFilter, "");
    EXPECT_TRUE(LDAPSearch(oneFilter).isConfigured());
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// Runs parseStream against a real database file under the run root, so the tests check the rows
// that were stored and not an intermediate result.
class FerrowLDIFReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run root has to exist before the database is opened, and the table before it can be
        // cleared. Clearing removes rows left by an earlier test.
        phone_test::RunRoot::shared();
        ASSERT_EQ(0, LDAP::Database().createTable());
        ASSERT_EQ(0, LDAP::Database().clear());
    }
    static Rows contacts()
    {
        Rows rows;
        // Ordering by id lets the expected rows also check the order in which they were stored.
        LDAP::Database::exec(phone_test::rootPath(LDAP::Database::kDevicePath),
                             "SELECT name, number FROM Contacts ORDER BY id;", {},
                             [](void *arg, int, char **v, char **) {
                                 // SQLite passes a NULL column as a null pointer, from which no
                                 // std::string can be built, so both columns must hold text.
                                 // Returning 0 lets the query go on to the next row.
                                 static_cast<Rows *>(arg)->emplace_back(v[0], v[1]);
                                 return 0;
                             },
                             &rows);
        return rows;
    }
};

// The name of a contact is the display name, else the first configured name attribute present,
// else "Unknown". In the second case sn comes first in the entry, but cn comes first in the list,
// so the name is "Bo". An entry counts only once its closing blank line is read, which is why "G"
// is missing from the unfinished case.
TEST_F(FerrowLDIFReading, EntriesBecomeContacts)
{
    struct Case {
        const char *what;
        std::string ldif;
        Rows rows;
    } const cases[] = {
        {"display name preferred, every number a row",
         "dn: cn=Ann,dc=x\ncn: Ann\ndisplayName: Ann L.\ntelephoneNumber: 1\ntelephoneNumber: 2\nmobile: 3\n\n",
         {{"Ann L.", "1"}, {"Ann L.", "2"}, {"Ann L.", "3"}}},
        {"first name attribute without display name",
         "dn: cn=Bo,dc=x\nsn: Smith\ncn: Bo\ntelephoneNumber: 7\n\n", {{"Bo", "7"}}},
        {"no name at all", "dn: uid=1,dc=x\ntelephoneNumber: 8\n\n", {{"Unknown", "8"}}},
        {"base64 values decoded", "dn:: Y249SsO8cmdlbg==\ncn:: SsO8cmdlbg==\ntelephoneNumber:: MTIz\n\n",
         {{"J\xC3\xBCrgen", "123"}}},
        {"attribute names ignore case",
         "dn: cn=C,dc=x\nCN: Cy\nTELEPHONENUMBER: 9\n\n", {{"Cy", "9"}}},
        {"options, URLs and continuation lines ignored",
         "dn: cn=D,dc=x\ncn;lang-de: Dee\ncn: D\n tail\ntelephoneNumber:< file:///etc/passwd\nmobile: 4\n\n",
         {{"D", "4"}}},
        {"entry without a number gives nothing", "dn: cn=E,dc=x\ncn: E\n\n", {}},
        {"unfinished last entry is dropped", "dn: cn=F,dc=x\ncn: F\nmobile: 5\n\ndn: cn=G,dc=x\ncn: G\nmobile: 6\n",
         {{"F", "5"}}},
        {"duplicate pair skipped", "dn: cn=H\ncn: H\nmobile: 1\n\ndn: cn=H2\ncn: H\nmobile: 1\n\n", {{"H", "1"}}},
    };
    for (const auto &c : cases) {
        // Without this, rows of the previous case would stay in the table and be compared with the
        // current one.
        ASSERT_EQ(0, LDAP::Database().clear());
        LDAPSearch search(makeSettings());
        std::istringstream in(c.ldif);
        // Type 0 stores the contacts in the table; type 1, used in the next test, keeps one
        // contact in the object for getContact.
        search.parseStream(in, 0);
        EXPECT_EQ(c.rows, contacts()) << c.what;
    }
}

TEST_F(FerrowLDIFReading, CallerLookupTakesTheFirstContactAndWritesNothing)
{
    // "A" has no number and is passed over. "B" lists mobile 22 first, yet 11 is expected because
    // telephoneNumber leads the configured list. "C" would match too but comes after the first
    // usable entry.
    const std::string ldif = "dn: cn=A\ncn: A\n\ndn: cn=B\ncn: B\nmobile: 22\ntelephoneNumber: 11\n\n"
                             "dn: cn=C\ncn: C\ntelephoneNumber: 33\n\n";
    LDAPSearch search(makeSettings());
    std::istringstream in(ldif);
    search.parseStream(in, 1);
    // Numbers are tried in the order of the configured list.
    EXPECT_EQ(std::make_pair(std::string("B"), std::string("11")), search.getContact());
    EXPECT_TRUE(contacts().empty());

    // No result at all is reported as two empty strings, so a caller can tell it from an entry
    // without a name, which gets "Unknown".
    LDAPSearch none(makeSettings());
    std::istringstream empty("");
    none.parseStream(empty, 1);
    EXPECT_EQ(std::make_pair(std::string(), std::string()), none.getContact());
}

}  // namespace
