// The directory search screen in the real window over the shipped menu: the requests it
// sends (a bus client in the LDAP lookup program's slot), and the whole road with the real
// lookup program over a private slapd, whose answer makes the screen read the results the
// program stored in ldap.db.
#include <phone/cloak.h>

#include <algorithm>
#include <cstring>

#include "UiScreens.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/screens/LDAPContactsScreen.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/ChildProcess.h"
#include "testing/MuteServer.h"
#include "testing/NotifySocket.h"
#include "testing/Ports.h"
#include "testing/SlapdServer.h"

using namespace ui_test;
using namespace phone_test;

namespace {

const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";
const char kLDAPNode[] = "config.UserInterface.PhoneBook.LDAP";
const char kCommon[] = "config.UserInterface.Common";

const char kEntries[] = R"(dn: dc=example,dc=org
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
telephoneNumber: 1001

dn: cn=Annika Berg,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Annika Berg
sn: Berg
telephoneNumber: 1002

dn: cn=Bob Stone,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Bob Stone
sn: Stone
telephoneNumber: 5005
)";

std::string encrypted(const char *secret)
{
    char buf[1024];
    std::strcpy(buf, secret);
    EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
    return buf;
}

// The request's text as the lookup program reads it: the 128-byte field after the command
// byte and the two 32-bit fields, up to its NUL.
std::string requestText(const std::vector<uint8_t> &frame)
{
    const size_t at = 12 + 1 + 8;
    if (frame.size() < at + 128)
        return "<short frame>";
    return std::string(reinterpret_cast<const char *>(frame.data() + at));
}

class UiDirectoryScreenTest : public UiScreensTest {
protected:
    static void SetUpTestSuite()
    {
        RunRoot::shared();
        s_missing = SlapdServer::missingPrograms();
        std::string tree;
        if (s_missing.empty()) {
            s_slapd = new SlapdServer(rootPath("/slapd"));
            s_error = s_slapd->prepareAndStart(kEntries);
            const std::vector<std::pair<std::string, std::string>> settings = {
                {"Enable", "true"},
                {"ServerAddress", "127.0.0.1"},
                {"ServerPort", std::to_string(s_slapd->port())},
                {"Base", "ou=people,dc=example,dc=org"},
                {"Login", SlapdServer::kAdmin},
                {"Password", encrypted(SlapdServer::kPassword)},
                {"MaxHits", "10"},
                {"NameAttributes", "cn"},
                {"NumberAttributes", "telephoneNumber"},
                {"DisplayName", "cn"},
                {"NameFilter", "(cn=*%*)"},
                {"NumberFilter", "(telephoneNumber=%)"},
                {"TLSMode", "None"},
            };
            for (const auto &s : settings)
                tree += std::string(kLDAPNode) + " " + s.first + " " + s.second + "\n";
        }
        startSettings(tree + "config.Trace.Ferrow Debug true\n");
    }
    static void TearDownTestSuite()
    {
        delete s_slapd;
        s_slapd = nullptr;
    }
    void SetUp() override
    {
        UiScreensTest::SetUp();
        sqlOn(kLocal, "DELETE FROM Contacts; DELETE FROM Groups;");
    }
    void startFerrow()
    {
        NotifySocket notify(rootPath("/tmp/notify-ferrow"));
        ASSERT_TRUE(m_ferrow.start({buildPath("ldap/ferrow")}, rootPath("/var/log/ferrow-screen.out"), {notify.env()}));
        ASSERT_EQ("READY=1", notify.receive(10000)) << m_ferrow.output();
    }
    // Hands the window what came in until the screen's list has been refreshed count times.
    bool waitForAnswers(size_t count)
    {
        return QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return countOf(m_log.all(), "handle event=ldapChangedCredentials(") >= count;
            },
            15000);
    }
    static std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto *screen = topAs<LDAPContactsScreen>();
        DynamicFields *list = screen ? screen->contactsWidget()->resultList() : nullptr;
        for (int i = 0; list && i < std::min(list->count(), 5); i++)
            out.push_back(list->row(i)->text().toStdString());
        return out;
    }

    static SlapdServer *s_slapd;
    static std::string s_missing;
    static std::string s_error;
    ChildProcess m_ferrow;
};

SlapdServer *UiDirectoryScreenTest::s_slapd = nullptr;
std::string UiDirectoryScreenTest::s_missing;
std::string UiDirectoryScreenTest::s_error;

// What leaves for the lookup program: one request on entry with an empty text, one per key.
TEST_F(UiDirectoryScreenTest, EntryAndEveryKeySendASearchByName)
{
    BusClient &ferrow = UiChain::client(MODULE_FERROW);
    auto next = [&] {
        std::vector<uint8_t> frame;
        EXPECT_TRUE(ferrow.recv(frame, 5000)) << "no request";
        return frame;
    };
    open("LDAP");
    std::vector<uint8_t> frame = next();
    ASSERT_EQ(12u + 137u, frame.size());
    EXPECT_EQ(135, frame[12]);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(frame.begin() + 13, frame.begin() + 21))
        << "by name (0), answered by the notice alone (0)";
    EXPECT_EQ("", requestText(frame));
    EXPECT_TRUE(rows().empty()) << "nothing until the answer";

    // One request per key, with the line's text after the key (a repeated key replaces the
    // letter it typed).
    auto *screen = topAs<LDAPContactsScreen>();
    for (char k : std::string("2663")) {
        digits(std::string(1, k));
        EXPECT_EQ(screen->searchWidget()->text().toStdString(), requestText(next())) << "key " << k;
    }
    key(Qt::Key_F2);
    EXPECT_EQ(screen->searchWidget()->text().toStdString(), requestText(next())) << "and one per erase";
    EXPECT_EQ(2, screen->searchWidget()->text().size());

    // A long text is cut to 127 bytes without splitting a character: 63 two-byte letters.
    std::string cyrillic;
    for (int i = 0; i < 100; i++)
        cyrillic += "\xd0\x96";
    ASSERT_TRUE(MessageSender::instance().ldapSearchContact(cyrillic, 0, 0));
    EXPECT_EQ(cyrillic.substr(0, 126), requestText(next()));
    ferrow.close();
}

TEST_F(UiDirectoryScreenTest, ResultsOfTheDirectoryAreListedCalledAndSaved)
{
    if (!s_missing.empty())
        GTEST_SKIP() << "slapd cannot run here: " << s_missing;
    ASSERT_EQ("", s_error);
    startFerrow();
    open("LDAP");
    ASSERT_TRUE(waitForAnswers(1)) << m_ferrow.output();
    EXPECT_EQ((std::vector<std::string>{"Ann Lee/1001", "Annika Berg/1002", "Bob Stone/5005"}), rows());

    digits("2");
    digits("66");
    // A search that a newer one follows may be left unanswered: the list is awaited.
    const std::vector<std::string> ann = {"Ann Lee/1001", "Annika Berg/1002"};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            UiSettings::pump();
            return rows() == ann;
        },
        15000))
        << "the table re-read with the text of the moment";
    screenshot("directory-results");

    key(Qt::Key_Down);
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonSave", "", "buttonMakeCall"}), softkeys());
    m_log.take();
    key(Qt::Key_F2);  // save
    auto *screen = topAs<LDAPContactsScreen>();
    ASSERT_NE(nullptr, screen->banner());
    EXPECT_TRUE(screen->banner()->isVisible());
    EXPECT_EQ("Contact saved", screen->banner()->text().toStdString()) << m_log.take();
    screenshot("directory-saved");
    const QList<Contact> local = PhoneBookManager::instance().getLocalPhoneBook()->getContacts(0, 10, 0);
    ASSERT_EQ(1, local.size());
    EXPECT_EQ("Ann Lee", local[0].getName().toStdString());
    EXPECT_EQ("1001", local[0].getNumber(0).toStdString());
    EXPECT_EQ(0, local[0].getGroupId());
    screen->banner()->hide();
    key(Qt::Key_F2);
    EXPECT_EQ("The contact already exists", screen->banner()->text().toStdString());
    screen->banner()->hide();

    madeCalls();
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"1001@1"}), madeCalls());
}

// An entry stored without a number shows its name and "/"; calling it only logs.
TEST_F(UiDirectoryScreenTest, EntryWithoutANumber)
{
    open("LDAP");
    sqlOn("/var/lib/databases/ldap.db", "DELETE FROM Contacts; INSERT INTO Contacts (name, number) VALUES ('Nina', '');");
    topAs<LDAPContactsScreen>()->updateContacts();
    EXPECT_EQ((std::vector<std::string>{"Nina/"}), rows());
    key(Qt::Key_Down);
    m_log.take();
    key(Qt::Key_Return);
    EXPECT_NE(std::string::npos, m_log.take().find("Contacts not found!"));
    EXPECT_EQ("LDAP", top());
}

// A search that cannot reach the directory (a refused bind, no server on the port, a server
// that takes the connection and never answers) empties the list, which held an older search's
// rows, and says why; the next search that runs brings the list back.
TEST_F(UiDirectoryScreenTest, AnUnreachableDirectoryEmptiesTheListAndSaysSo)
{
    if (!s_missing.empty())
        GTEST_SKIP() << "slapd cannot run here: " << s_missing;
    ASSERT_EQ("", s_error);
    MuteServer mute;
    ASSERT_TRUE(mute.listening());
    startFerrow();
    open("LDAP");
    ASSERT_TRUE(waitForAnswers(1)) << m_ferrow.output();
    ASSERT_EQ(3u, rows().size());
    auto *screen = topAs<LDAPContactsScreen>();
    EXPECT_EQ("", screen->notice().toStdString());

    const std::string good = encrypted(SlapdServer::kPassword), wrong = encrypted("not-the-password");
    const std::string port = std::to_string(s_slapd->port()), closed = std::to_string(freeTcpPort()),
                      silent = std::to_string(mute.port());
    const struct {
        const char *what;
        const std::string &password;
        const std::string &port;
        const char *logged;
    } cases[] = {
        {"a refused bind", wrong, port, "ldapsearch failed with exit code 49"},
        {"no server on the port", good, closed, "ldapsearch failed with exit code 255"},
        {"a server that never answers", good, silent, "ldapsearch gave no answer within 6 s"},
    };
    // The lookup program logs into the test's log file, as the tree's trace mode says.
    auto logged = [&](const std::string &text, size_t count) {
        return waitFor([&] { return countOf(m_log.all(), text) >= count; }, 10000);
    };
    size_t applied = countOf(m_log.all(), "Apply section config.UserInterface.PhoneBook.LDAP");
    size_t answers = countOf(m_log.all(), "handle event=ldapChangedCredentials(");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(UiSettings::set({{kLDAPNode, "Password", c.password.c_str()}, {kLDAPNode, "ServerPort", c.port.c_str()}}));
        ASSERT_TRUE(logged("Apply section config.UserInterface.PhoneBook.LDAP", ++applied));
        digits("2");
        ASSERT_TRUE(waitForAnswers(++answers)) << m_ferrow.output();
        EXPECT_TRUE(logged(c.logged, 1));
        EXPECT_TRUE(rows().empty()) << "the older search's rows are gone";
        EXPECT_EQ("The LDAP directory cannot be reached", screen->notice().toStdString());
    }
    screenshot("directory-unreachable");

    ASSERT_TRUE(UiSettings::set({{kLDAPNode, "ServerPort", port.c_str()}}));
    ASSERT_TRUE(logged("Apply section config.UserInterface.PhoneBook.LDAP", ++applied));
    while (!screen->searchWidget()->text().isEmpty())
        key(Qt::Key_F2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            UiSettings::pump();
            return rows().size() == 3u && screen->notice().isEmpty();
        },
        15000))
        << m_ferrow.output();
}

// A directory switched off (Enable false, the default) is not a directory that cannot be
// reached: the screen says it is off, in the phone's language and either theme; switched on
// and failing, it says "cannot be reached" again.
TEST_F(UiDirectoryScreenTest, ASwitchedOffDirectorySaysSoAndAFailureStillSaysUnreachable)
{
    const auto value = [](const char *node, const char *param) {
        return RConfiguration::optionalString(node, param).value_or("");
    };
    const std::string enable = value(kLDAPNode, "Enable"), port = value(kLDAPNode, "ServerPort"),
                      theme = value(kCommon, "Theme"), language = value(kCommon, "Language");
    struct Restore {
        std::vector<std::array<std::string, 3>> items;
        ~Restore()
        {
            std::vector<std::array<const char *, 3>> raw;
            for (const auto &i : items)
                raw.push_back({i[0].c_str(), i[1].c_str(), i[2].c_str()});
            EXPECT_TRUE(UiSettings::set(raw));
        }
    } restore{{{kLDAPNode, "Enable", enable},
               {kLDAPNode, "ServerPort", port},
               {kCommon, "Theme", theme},
               {kCommon, "Language", language}}};
    ASSERT_TRUE(UiSettings::set({{kLDAPNode, "Enable", "false"}}));
    startFerrow();
    size_t answers = countOf(m_log.all(), "handle event=ldapChangedCredentials(");
    const struct {
        const char *language, *theme, *text;
    } looks[] = {
        {"EN", "Light", "The LDAP directory is switched off"},
        {"EN", "Dark", "The LDAP directory is switched off"},
        {"RU", "Light", "Каталог LDAP отключён"},
        {"RU", "Dark", "Каталог LDAP отключён"},
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(std::string(look.language) + " " + look.theme);
        ASSERT_TRUE(UiSettings::set({{kCommon, "Theme", look.theme}, {kCommon, "Language", look.language}}));
        open("LDAP");
        ASSERT_TRUE(waitForAnswers(++answers)) << m_ferrow.output();
        auto *screen = topAs<LDAPContactsScreen>();
        ASSERT_NE(nullptr, screen);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(look.text, screen->notice().toStdString());
        screenshot(std::string("directory-off-") + look.language + "-" + look.theme);
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }

    // Switched on, with no server on the port (or, without slapd here, no server at all).
    const size_t applied = countOf(m_log.all(), "Apply section config.UserInterface.PhoneBook.LDAP");
    const std::string closed = std::to_string(freeTcpPort());
    ASSERT_TRUE(UiSettings::set({{kLDAPNode, "Enable", "true"}, {kLDAPNode, "ServerPort", closed.c_str()}}));
    ASSERT_TRUE(waitFor(
        [&] { return countOf(m_log.all(), "Apply section config.UserInterface.PhoneBook.LDAP") > applied; }, 10000));
    open("LDAP");
    ASSERT_TRUE(waitForAnswers(++answers)) << m_ferrow.output();
    EXPECT_EQ("Каталог LDAP недоступен", topAs<LDAPContactsScreen>()->notice().toStdString());
}

}  // namespace
