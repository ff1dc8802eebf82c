// Ferrow against a real slapd, the broker and the configuration daemon stand-in: searches
// requested with command 135 as the UI program would send them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <phone/cloak.h>
#include <phone/config_object.h>
#include <phone/parley.h>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/MuteServer.h"
#include "testing/NotifySocket.h"
#include "testing/ParleyFrames.h"
#include "testing/RunRoot.h"
#include "testing/SlapdServer.h"

using namespace phone_test;
using phone_test::SlapdServer;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// cn "Jürgen Groß" and "Ünal Öz" in base64, as LDIF wants non-ASCII values.
const char kFixture[] = R"(dn: dc=example,dc=org
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,dc=example,dc=org
objectClass: organizationalUnit
ou: people

dn: cn=Ann Lee,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Ann Lee
sn: Lee
displayName: Ann Lee (Sales)
telephoneNumber: 1001
telephoneNumber: 1011
mobile: 2001

dn: cn=Annika Berg,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Annika Berg
sn: Berg
telephoneNumber: 1002

dn: cn=Star (Lab)*,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Star (Lab)*
sn: Lab
telephoneNumber: 4004

dn: uid=jg,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: jg
cn:: SsO8cmdlbiBHcm/Dnw==
sn: Gross
telephoneNumber: 3003

dn: cn=Bob Smith,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Bob Smith
sn: Smith
telephoneNumber: 5005
)";

const char kLDAPNode[] = "config.UserInterface.PhoneBook.LDAP";

class FerrowIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RunRoot::shared();
        s_missing = SlapdServer::missingPrograms();
        if (s_missing.empty()) {
            s_slapd = new SlapdServer(rootPath("/slapd"));
            s_error = s_slapd->prepareAndStart(kFixture);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_slapd;
        s_slapd = nullptr;
    }

    void SetUp() override
    {
        if (!s_missing.empty())
            GTEST_SKIP() << "slapd cannot run here: " << s_missing;
        ASSERT_EQ("", s_error);
        ASSERT_TRUE(m_broker.start());
        ASSERT_EQ(0, InitLibParams(MODULE_PHONE, nullptr, 0, "/var/run/phone.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
        m_settings = {
            {"Enable", "true"},
            {"ServerAddress", "127.0.0.1"},
            {"ServerPort", std::to_string(s_slapd->port())},
            {"Base", "ou=people,dc=example,dc=org"},
            {"Login", SlapdServer::kAdmin},
            {"Password", encrypted(SlapdServer::kPassword)},
            {"VersionProtocol", "3"},
            {"MaxHits", "10"},
            {"NameAttributes", "cn sn"},
            {"NumberAttributes", "telephoneNumber mobile"},
            {"DisplayName", "displayName"},
            {"NameFilter", "(|(cn=%)(sn=%))"},
            {"NumberFilter", "(|(telephoneNumber=%)(mobile=%))"},
            {"LookupForIncomingCall", "true"},
            {"LookupForOutcomingCall", "false"},
            {"TLSMode", "None"},
            {"CheckCert", "None"},
        };
    }
    void TearDown() override { ModulePeerStop(); }

    static std::string encrypted(const char *secret)
    {
        char buf[1024];
        std::strcpy(buf, secret);
        EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
        return buf;
    }

    // (Re)starts the configuration daemon with the current settings and Ferrow with env.
    void startFerrow(const std::vector<std::string> &env = {})
    {
        m_ferrow.kill(SIGKILL);
        m_configd.kill(SIGKILL);
        std::string tree = "config.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"
                           "config.Trace.Ferrow Error true\nconfig.Trace.Ferrow Warning true\n"
                           "config.Trace.Ferrow Info true\nconfig.Trace.Ferrow Debug true\n";
        for (const auto &s : m_settings)
            tree += std::string(kLDAPNode) + " " + s.first + " " + s.second + "\n";
        writeFile(rootPath("/etc/phone.conf"), tree);
        ASSERT_TRUE(m_configd.start({buildPath("sim/configd/sim-configd"), rootPath("/etc/phone.conf")},
                                    rootPath("/var/log/configd.out")));
        std::vector<std::string> all = env;
        all.push_back(m_notify.env());
        // Each start counts its own lines: the output file is shared by the tests of a run.
        writeFile(rootPath("/var/log/ferrow.out"), "");
        ASSERT_TRUE(m_ferrow.start({buildPath("ldap/ferrow")}, rootPath("/var/log/ferrow.out"), all));
        ASSERT_EQ("READY=1", m_notify.receive(8000)) << m_ferrow.output();
    }

    // Sends 135 and returns Ferrow's answer payload (empty after the time-out).
    static std::string search(int32_t requestType, int32_t responseType, const std::string &text)
    {
        sendSearch(requestType, responseType, text);
        return nextAnswer(15000);
    }
    static void sendSearch(int32_t requestType, int32_t responseType, const std::string &text)
    {
        std::string payload(9, '\0');
        payload[0] = static_cast<char>(135);
        std::memcpy(&payload[1], &requestType, 4);
        std::memcpy(&payload[5], &responseType, 4);
        payload += text;
        payload += '\0';
        EXPECT_EQ(0, MsgSend(payload.data(), MODULE_FERROW, static_cast<uint32_t>(payload.size())));
    }
    // Changes one LDAP setting in the running configuration daemon.
    static void change(const std::string &param, const std::string &value)
    {
        config_object *o = create_config_object(0);
        o->begin(o, MODULE_CONFIG, eSet);
        o->add(o, kLDAPNode, param.c_str(), value.c_str());
        EXPECT_EQ(0, o->send(o));
        free_config_object(o);
    }

    static std::string nextAnswer(int timeoutMs)
    {
        std::optional<BusFrame> f = nextParleyFrame(
            [](const BusFrame &m) { return m.src == MODULE_FERROW && !m.payload.empty(); }, timeoutMs);
        return f ? std::string(f->payload.begin(), f->payload.end()) : std::string();
    }

    static std::string done() { return std::string("\x57\0", 2); }
    static std::string failed() { return std::string("\x0B\0", 2); }
    static std::string off() { return std::string("\x0B\x01", 2); }
    static std::string contact(const std::string &name, const std::string &number)
    {
        return std::string("\x88", 1) + name + std::string(1, '\0') + number + std::string(1, '\0');
    }

    static Rows contacts()
    {
        Rows rows;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(rootPath("/var/lib/databases/ldap.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT name, number FROM Contacts ORDER BY name, number;", -1, &stmt, nullptr);
            while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                  reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }

    // Nothing of the bind password or the private files outlives a search.
    void expectNoTraces()
    {
        EXPECT_EQ(std::string::npos, m_ferrow.output().find(SlapdServer::kPassword));
        std::string tmp;
        DIR *dir = opendir(rootPath("/tmp").c_str());
        while (dirent *e = dir ? readdir(dir) : nullptr)
            tmp += std::string(e->d_name) + " ";
        if (dir)
            closedir(dir);
        EXPECT_EQ(std::string::npos, tmp.find("ldap_")) << tmp;
    }

    static SlapdServer *s_slapd;
    static std::string s_missing;  // why the tests skip
    static std::string s_error;    // why the server failed
    BrokerProcess m_broker;
    ChildProcess m_configd;
    ChildProcess m_ferrow;
    NotifySocket m_notify{rootPath("/tmp/notify.sock")};
    std::vector<std::pair<std::string, std::string>> m_settings;

    void set(const std::string &param, const std::string &value)
    {
        for (auto &s : m_settings)
            if (s.first == param)
                s.second = value;
    }
};

SlapdServer *FerrowIntegrationTest::s_slapd = nullptr;
std::string FerrowIntegrationTest::s_missing;
std::string FerrowIntegrationTest::s_error;

TEST_F(FerrowIntegrationTest, NameSearchesFillContactsWithEscapedText)
{
    startFerrow();
    const Rows ann = {{"Ann Lee (Sales)", "1001"}, {"Ann Lee (Sales)", "1011"}, {"Ann Lee (Sales)", "2001"},
                      {"Annika Berg", "1002"}};
    struct Case {
        std::string text;
        Rows rows;
    } const cases[] = {
        {"Ann", ann},
        {"J\xC3\xBC", {{"J\xC3\xBCrgen Gro\xC3\x9F", "3003"}}},  // base64 value in the output
        {"Star (Lab)*", {{"Star (Lab)*", "4004"}}},             // special characters match literally
        {"*", {}},                                              // not a wildcard
        {"x)(cn=*", {}},                                        // cannot change the filter
        {"\\", {}},
        {"Gross", {{"J\xC3\xBCrgen Gro\xC3\x9F", "3003"}}},  // found by sn, named by cn
    };
    for (const auto &c : cases) {
        EXPECT_EQ(done(), search(0, 0, c.text)) << c.text;
        EXPECT_EQ(c.rows, contacts()) << c.text;
    }
    expectNoTraces();
}

TEST_F(FerrowIntegrationTest, CallerLookupAnswersOneContactAndKeepsThePhonebookResults)
{
    startFerrow();
    ASSERT_EQ(done(), search(0, 0, "Bob"));
    const Rows bob = {{"Bob Smith", "5005"}};
    ASSERT_EQ(bob, contacts());

    EXPECT_EQ(contact("Annika Berg", "1002"), search(1, 1, "1002"));
    // The entry's first number in the configured attribute order, whichever matched.
    EXPECT_EQ(contact("Ann Lee (Sales)", "1001"), search(1, 1, "2001"));
    EXPECT_EQ(contact("", ""), search(1, 1, "9999"));
    EXPECT_EQ(bob, contacts());

    // A number search for the phonebook fills the table like a name search.
    EXPECT_EQ(done(), search(1, 0, "1002"));
    EXPECT_EQ((Rows{{"Annika Berg", "1002"}}), contacts());
    expectNoTraces();

    m_ferrow.signal(SIGTERM);
    int status = m_ferrow.wait(2000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(m_ferrow.waitOutput("[Ferrow] Exit by signal", 0));
}

TEST_F(FerrowIntegrationTest, SizeLimitStillAnswersAndChangeNoticeKeepsOtherSettings)
{
    startFerrow();
    ASSERT_EQ(done(), search(0, 0, "Ann"));
    ASSERT_EQ(4u, contacts().size());

    // Only MaxHits changes; the notice must leave every other setting as it was.
    change("MaxHits", "1");
    ASSERT_TRUE(m_ferrow.waitOutput("Apply section config.UserInterface.PhoneBook.LDAP", 5000, 2));

    EXPECT_EQ(done(), search(0, 0, "Ann"));
    Rows rows = contacts();
    ASSERT_FALSE(rows.empty());
    for (const auto &r : rows)
        EXPECT_EQ(rows.front().first, r.first) << "rows of one entry only";
    EXPECT_LT(rows.size(), 4u);
}

TEST_F(FerrowIntegrationTest, TlsModesVerifyTheServerWhenAsked)
{
    struct Case {
        const char *mode;
        bool tlsPort;
        const char *checkCert;
        bool trustTestCa;
        bool found;
    } const cases[] = {
        {"LDAPS", true, "Full", true, true},
        {"StartTLS", false, "Full", true, true},
        {"LDAPS", true, "Full", false, false},     // unknown CA: refused
        {"StartTLS", false, "Full", false, false},
        {"LDAPS", true, "None", false, true},      // not verified
        {"StartTLS", false, "None", false, true},
    };
    for (const auto &c : cases) {
        set("TLSMode", c.mode);
        set("CheckCert", c.checkCert);
        set("ServerPort", std::to_string(c.tlsPort ? s_slapd->tlsPort() : s_slapd->port()));
        startFerrow({"LDAPTLS_CACERT=" + (c.trustTestCa ? s_slapd->caFile() : s_slapd->otherCaFile())});
        std::string label = std::string(c.mode) + "/" + c.checkCert + (c.trustTestCa ? "/test CA" : "/other CA");
        EXPECT_EQ(c.found ? contact("Bob Smith", "5005") : failed(), search(1, 1, "5005")) << label;
    }
    expectNoTraces();
}

TEST_F(FerrowIntegrationTest, FailuresAnswerElevenTellOffApartAndKeepTheTable)
{
    startFerrow();
    ASSERT_EQ(done(), search(0, 0, "Bob"));
    const Rows bob = {{"Bob Smith", "5005"}};

    const uint8_t unknown[1] = {7};
    ASSERT_EQ(0, MsgSend(unknown, MODULE_FERROW, 1));
    EXPECT_TRUE(m_ferrow.waitOutput("Unknown message id - 7", 3000));

    // A request shorter than its fixed fields is refused.
    const uint8_t shortRequest[3] = {135, 0, 0};
    ASSERT_EQ(0, MsgSend(shortRequest, MODULE_FERROW, sizeof(shortRequest)));
    EXPECT_EQ(failed(), nextAnswer(5000));

    // The directory server down: the search fails before the table is touched.
    s_slapd->stop();
    EXPECT_EQ(failed(), search(0, 0, "Ann"));
    EXPECT_EQ(bob, contacts());
    EXPECT_EQ(failed(), search(1, 1, "5005"));

    // Switched off: the answer says so (byte 1), for a phonebook search and a caller's lookup;
    // the settings are dumped, the password is not.
    set("Enable", "false");
    startFerrow();
    EXPECT_EQ(off(), search(0, 0, "Ann"));
    EXPECT_EQ(off(), search(1, 1, "5005"));
    EXPECT_TRUE(m_ferrow.waitOutput("LDAP disabled or not configured", 1000));
    EXPECT_TRUE(m_ferrow.waitOutput("LDAP can't make request", 1000));
    EXPECT_TRUE(m_ferrow.waitOutput("Login = cn=admin,dc=example,dc=org", 1000));
    EXPECT_EQ(bob, contacts());

    // On but without a server: a failure like any other.
    set("Enable", "true");
    set("ServerAddress", "");
    startFerrow();
    EXPECT_EQ(failed(), search(0, 0, "Ann"));
    EXPECT_EQ(bob, contacts());
    expectNoTraces();
    ASSERT_EQ("", s_slapd->start());  // for later tests of this process
}

// A server that takes the connection and never answers holds a search only until the
// program's own bound; a phonebook search that a newer one follows is stopped at once, its
// answer left out, and what came meanwhile (here a settings notice) is handled in order.
TEST_F(FerrowIntegrationTest, AMuteServerEndsTheSearchAndANewerSearchIsNotWaitedFor)
{
    MuteServer mute;
    ASSERT_TRUE(mute.listening());
    set("ServerPort", std::to_string(mute.port()));
    startFerrow();

    sendSearch(0, 0, "Ann");
    ASSERT_TRUE(mute.accept(10000)) << m_ferrow.output();
    change("ServerPort", std::to_string(s_slapd->port()));
    ASSERT_TRUE(m_ferrow.waitOutput("Message id 6 from 'CONF module' waits for the running search", 10000))
        << m_ferrow.output();
    sendSearch(0, 0, "Bob");
    // Had the first search been waited for, its failure would be the first answer.
    EXPECT_EQ(done(), nextAnswer(15000)) << m_ferrow.output();
    EXPECT_EQ((Rows{{"Bob Smith", "5005"}}), contacts());
    EXPECT_TRUE(mute.lastClosed(5000)) << "the first search's connection is closed";
    EXPECT_TRUE(m_ferrow.waitOutput("Search for \"Ann\" left for a newer request", 1000));

    // Nothing newer comes: the search ends on the bound and fails.
    change("ServerPort", std::to_string(mute.port()));
    ASSERT_TRUE(m_ferrow.waitOutput("Apply section config.UserInterface.PhoneBook.LDAP", 10000, 3));
    EXPECT_EQ(failed(), search(1, 1, "5005"));
    EXPECT_TRUE(m_ferrow.waitOutput("ldapsearch gave no answer within 6 s", 1000));
    EXPECT_EQ("", nextAnswer(0)) << "one answer per search";
    expectNoTraces();
}

}  // namespace
