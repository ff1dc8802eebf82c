// The directory end to end: the call screens ask for a caller's name with the frames the LDAP
// lookup program expects, the real program answers from a private slapd, the phonebook
// manager hands the name to the call's screen, and the LDAP search screen's query reads the
// results the program stored.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include <cstring>

#include <phone/cloak.h>

#include "UiCalls.h"
#include "UiChain.h"
#include "calls/CallScreenList.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/MessageSender.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/LogCapture.h"
#include "testing/NotifySocket.h"
#include "testing/SlapdServer.h"

using namespace phone_test;
using ui_test::UiChain;

namespace {

// Directory content in LDIF form: parents come before their children, because an entry can't be
// added under a missing parent. The three people are picked to tell search kinds apart. "Ann Lee"
// and "Annika Berg" share "Ann" and "nn", so an exact search and a substring search for "Ann"
// differ, and "Bob 100%" has a percent sign in its name. The call tests use the numbers too, so
// changing one here means changing the expectations below.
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
telephoneNumber: 1001

dn: cn=Annika Berg,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Annika Berg
sn: Berg
telephoneNumber: 1002

dn: cn=Bob 100%,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
cn: Bob 100%
sn: Smith
telephoneNumber: 5005
)";

const char kLDAPNode[] = "config.UserInterface.PhoneBook.LDAP";

// Encrypts in place: the same buffer carries the plain text in and the result out, and its full
// size is passed so that the result may be longer than the secret. A non-zero return fails the
// test but still hands back the buffer.
std::string encrypted(const char *secret)
{
    char buf[1024];
    std::strcpy(buf, secret);
    EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
    return buf;
}

// Flattens contacts to "name/first number", such as "Ann Lee/1001", so that one vector comparison
// checks names, numbers, count and order together.
std::vector<std::string> names(const QList<Contact> &contacts)
{
    std::vector<std::string> out;
    for (const Contact &c : contacts)
        out.push_back(c.getName().toStdString() + "/" + c.getNumber(0).toStdString());
    return out;
}

// One slapd serves the whole suite, while the daemon, the lookup program, the queue and the window
// belong to the fixture object and are new for each test. Members are destroyed in reverse order
// of declaration, so the lookup program goes before the configuration daemon it was started after.
class UiLdapLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RunRoot::shared();
        // An empty string means slapd can run. Otherwise the server is never created and s_slapd
        // stays null, so a test must look at s_missing before it uses the pointer.
        s_missing = SlapdServer::missingPrograms();
        if (s_missing.empty()) {
            s_slapd = new SlapdServer(rootPath("/slapd"));
            // A start failure is kept as text instead of being reported here. The tests that need
            // the server assert that it is empty, while the frame test runs regardless.
            s_error = s_slapd->prepareAndStart(kFixture);
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the server was never
        // created.
        delete s_slapd;
        s_slapd = nullptr;
    }

    void SetUp() override
    {
        // The settings below go into a singleton that outlives a test, so they are written again
        // each time. The frame test, for one, leaves the incoming look-up off and the outgoing one
        // on.
        ASSERT_TRUE(UiChain::start());
        // The UI's own settings (the configuration manager is not part of this test).
        RConfiguration &c = RConfiguration::instance();
        c.setValue(kLDAPNode, "Enable", "true");
        c.setValue(kLDAPNode, "LookupForIncomingCall", "true");
        c.setValue(kLDAPNode, "LookupForOutcomingCall", "false");
        c.setValue("config.UserInterface.Display.CustomerNames", "CustomerNamesOrder1", "LDAPPhoneBook");
        m_window.resize(800, 480);
    }

    // sim-configd with the directory's settings for the LDAP lookup program, then the program.
    void startFerrow()
    {
        // Needs a running server, since the port is read through s_slapd. Callers therefore check
        // s_missing and s_error first.
        std::string tree = "config.Trace.Ferrow Debug true\n";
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
            {"LookupForIncomingCall", "true"},
            {"TLSMode", "None"},
        };
        // One line per setting in the form node, name, value, for example
        // "config.UserInterface.PhoneBook.LDAP MaxHits 10".
        for (const auto &s : settings)
            tree += std::string(kLDAPNode) + " " + s.first + " " + s.second + "\n";
        ASSERT_TRUE(m_configd.start(ui_test::configTree(tree)));
        // The socket has to exist before the program starts, because its address reaches the child
        // through the environment. Waiting up to ten seconds for "READY=1" keeps a test from
        // sending a request before the program reports that it is up.
        NotifySocket notify(rootPath("/tmp/notify-ferrow"));
        ASSERT_TRUE(m_ferrow.start({buildPath("ldap/ferrow")}, rootPath("/var/log/ferrow-ui.out"), {notify.env()}));
        ASSERT_EQ("READY=1", notify.receive(10000)) << m_ferrow.output();
    }

    // The next UI event of type; others are passed over.
    std::optional<std::vector<uint8_t>> nextEvent(uint8_t type, int timeoutMs = 15000)
    {
        // One deadline covers the whole search, so skipped events use up the same time: if another
        // event arrives after 4 s of the default 15, 11 s remain for the next. Skipped events are
        // taken off the queue and can't be waited for afterwards. Running out of time gives
        // nullopt.
        Deadline deadline(timeoutMs);
        while (!deadline.expired()) {
            auto got = ui_test::nextPackage(m_queue, mqMenuManager, deadline.leftMs());
            if (got && ui_test::pkg(*got)->type == type)
                return got;
        }
        return std::nullopt;
    }

    // An incoming call as the SIP program's writer records it; its call id.
    static int incomingCall(const std::string &number, const std::string &diversion = "")
    {
        std::vector<std::string> args{"call-in", number, "0"};
        // The call row comes first because the diversion row needs its id. The cache is refreshed
        // after both are written, so that a screen given the id finds the call together with its
        // diversion. If no row was written, the result is -1 and the cache is left as it was.
        std::vector<int> ids = ui_test::voipRows(args);
        if (ids.empty())
            return -1;
        if (!diversion.empty())
            ui_test::voipRows({"diversion", std::to_string(ids[0]), diversion});
        CallsCacheList::getInstance().update();
        return ids[0];
    }

    static int outgoingCall(const std::string &number)
    {
        // Like incomingCall(), the cache must be refreshed before the id is given to a screen.
        // Here that happens even when no row was written and -1 is returned.
        std::vector<int> ids = ui_test::voipRows({"call-out", number, "0", "0"});
        CallsCacheList::getInstance().update();
        return ids.empty() ? -1 : ids[0];
    }

    static SlapdServer *s_slapd;
    static std::string s_missing;  // why the tests skip
    static std::string s_error;    // why the server failed
    LogCapture m_log{"ui-ldap.log"};
    ui_test::ConfigDaemon m_configd;
    ChildProcess m_ferrow;
    MessageQueue m_queue;
    QWidget m_window;
};

SlapdServer *UiLdapLookupTest::s_slapd = nullptr;
std::string UiLdapLookupTest::s_missing;
std::string UiLdapLookupTest::s_error;

// The frames leave as the LDAP lookup program reads them: a bus client in its slot.
TEST_F(UiLdapLookupTest, CallScreensAskForTheCallersName)
{
    // The test itself receives what the lookup program would, so neither slapd nor that program is
    // needed and there is no skip.
    BusClient &ferrow = UiChain::client(MODULE_FERROW);
    ui_test::MenuDescription menu;
    CallScreen screen(&m_window);
    menu.configure(screen);
    // Takes the next frame, waiting up to 5 s, and compares all that follows its first 12 bytes. A
    // request for another number therefore fails here instead of being passed over.
    auto request = [&](const std::string &number) {
        std::vector<uint8_t> frame;
        EXPECT_TRUE(ferrow.recv(frame, 5000)) << "no request for " << number;
        std::vector<uint8_t> expected = ui_test::Bytes(135).i32(1).i32(1).text(number, 128);
        EXPECT_EQ(expected, std::vector<uint8_t>(frame.begin() + 12, frame.end())) << number;
    };

    // Requests leave in order, so the next one received proves that none went before it.
    screen.addIncomingCall(incomingCall("1001"));
    request("1001");
    screen.addIncomingCall(incomingCall("5005", "7007"));
    request("5005");  // the call without a diversion asked once
    request("7007");

    screen.addOutcomingCall(outgoingCall("3003"));  // the look-up for outgoing calls is off
    // Swaps the two switches, so the next frame must be for 3004. Had the outgoing call to 3003 or
    // the incoming one from 1002 asked, its number would arrive here first.
    RConfiguration::instance().setValue(kLDAPNode, "LookupForIncomingCall", "false");
    RConfiguration::instance().setValue(kLDAPNode, "LookupForOutcomingCall", "true");
    screen.addIncomingCall(incomingCall("1002"));  // and now the one for incoming calls
    screen.addOutcomingCall(outgoingCall("3004"));
    request("3004");

    // The main switch overrides the outgoing one, which is still on, so 3005 must not ask. It is
    // turned back on before the direct calls, and the frame for 3006 then shows that neither 3005
    // nor the empty number sent anything.
    RConfiguration::instance().setValue(kLDAPNode, "Enable", "false");
    screen.addOutcomingCall(outgoingCall("3005"));
    RConfiguration::instance().setValue(kLDAPNode, "Enable", "true");
    ldapLookupCaller(nullptr, "", false);  // no number
    ldapLookupCaller(nullptr, "3006", false);
    request("3006");
    ferrow.close();
}

TEST_F(UiLdapLookupTest, TheDirectoryNamesTheCallerOnItsScreen)
{
    if (!s_missing.empty())
        GTEST_SKIP() << "slapd cannot run here: " << s_missing;
    ASSERT_EQ("", s_error);
    startFerrow();
    ui_test::MenuDescription menu;
    CallScreen screen(&m_window);
    menu.configure(screen);
    // The spies are connected before the answer is processed, since a spy records only signals
    // emitted after its creation.
    QSignalSpy names(&PhoneBookManager::instance(), &PhoneBookManager::updatedLDAPName);
    QSignalSpy diversions(&PhoneBookManager::instance(), &PhoneBookManager::updatedLDAPDiversion);

    const int callId = incomingCall("1001");
    screen.addIncomingCall(callId);
    auto answer = nextEvent(MQType::rbuContactInfo);
    ASSERT_TRUE(answer) << m_ferrow.output();
    // The window hands the package on (row 59).
    PhoneBookManager::instance().processSearchRequest(ui_test::pkg(*answer)->payload, ui_test::pkg(*answer)->length);

    ASSERT_EQ(1, names.count());
    // The number 1001 is the caller's own and the call has no diversion, so the answer is
    // announced through the name signal alone.
    EXPECT_EQ(0, diversions.count());
    const Contact contact = names.at(0).at(0).value<Contact>();
    EXPECT_EQ("Ann Lee", contact.getName().toStdString());
    EXPECT_EQ("1001", contact.getNumber(0).toStdString());
    BaseCallScreen *shown = screen.getCallScreenList()->getScreen(callId);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ("Ann Lee", shown->ldapName().toStdString());
    CallsManager &calls = CallsManager::getInstance();
    EXPECT_EQ("Ann Lee", calls.getCall(callId).getContactName().toStdString()) << "stored in the call's row";
    // Works on a copy so that the lookup text can be changed without touching the call that the
    // manager holds. The same copy is asked twice, first with the screen's name and then with an
    // empty text.
    CallEntity copy = calls.getCall(callId);
    copy.setLookupNumber(shown->ldapName());
    EXPECT_EQ("Ann Lee", calls.getContactName(copy).toStdString());
    copy.setLookupNumber("");
    EXPECT_EQ("", calls.getContactName(copy).toStdString()) << "the name is the screen's, not the source's";

    // An answer for a number of no shown call emits nothing; a text without its NUL ends at
    // the payload's end.
    const uint8_t stray[] = {'X', 0, '9', '9'};
    PhoneBookManager::instance().processSearchRequest(stray, sizeof stray);
    EXPECT_EQ(1, names.count());
    EXPECT_EQ(0, diversions.count());
}

TEST_F(UiLdapLookupTest, SearchScreenReadsWhatTheProgramStored)
{
    if (!s_missing.empty())
        GTEST_SKIP() << "slapd cannot run here: " << s_missing;
    ASSERT_EQ("", s_error);
    startFerrow();
    BaseDatabase *db = PhoneBookManager::instance().getLDAPDatabase();
    // Sends the search and waits for the event that follows it. Querying the database earlier
    // could still show the rows of the previous search.
    auto search = [&](const std::string &text) {
        ASSERT_TRUE(MessageSender::instance().ldapSearchContact(text, 0, 0));
        ASSERT_TRUE(nextEvent(MQType::ldapChangedCredentials)) << m_ferrow.output();
    };

    // The empty text brings all three people into the database. The queries down to the next
    // search() read those stored rows and send nothing to the program.
    search("");
    EXPECT_EQ((std::vector<std::string>{"Ann Lee/1001", "Annika Berg/1002", "Bob 100%/5005"}),
              names(ldapSearch(db, "", false, false)));
    // The last two arguments choose how to match: the third compares the number instead of the
    // name, the fourth asks for the whole value instead of a part. So "Ann Lee" matches exactly,
    // "Ann" does not, and "1002" with both set finds Annika Berg.
    EXPECT_EQ((std::vector<std::string>{"Ann Lee/1001"}), names(ldapSearch(db, "Ann Lee", false, true)));
    EXPECT_EQ((std::vector<std::string>{}), names(ldapSearch(db, "Ann", false, true))) << "exact";
    EXPECT_EQ((std::vector<std::string>{"Ann Lee/1001", "Annika Berg/1002"}), names(ldapSearch(db, "nn", false, false)));
    EXPECT_EQ((std::vector<std::string>{"Annika Berg/1002"}), names(ldapSearch(db, "1002", true, true)));
    // Taken literally, the sign would match only "Bob 100%"; as a wildcard it matches all three.
    EXPECT_EQ(3u, ldapSearch(db, "%", false, false).size()) << "'%' keeps its LIKE meaning";
    // The underscore stands for any one character, so "A_n" fits the "Ann" at the start of both
    // names, though neither contains an underscore.
    EXPECT_EQ((std::vector<std::string>{"Ann Lee/1001", "Annika Berg/1002"}), names(ldapSearch(db, "A_n", false, false)));

    // A search without hits must still send its event and replace the stored rows; otherwise the
    // three people from the first search would show up here.
    search("Nobody");
    EXPECT_TRUE(ldapSearch(db, "", false, false).isEmpty()) << "an empty result";
}

}  // namespace
