// The remote phonebook's update from its screens through the real auto-provisioning
// program: the book downloaded from lighttpd, converted by the converter's stand-in into
// remotebook.db and answered with 138, which closes the screens down to the reloaded groups.
#include <QTest>

#include <cstdlib>
#include <memory>

#include "UiScreens.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "menumanager/screens/SystemMessageScreen.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/ChildProcess.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/NetworkDaemon.h"
#include "testing/NotifySocket.h"

using namespace ui_test;
using namespace phone_test;

namespace {

const char kRemote[] = "/var/lib/databases/remotebook.db";
// Settings node that the lines in SetUpTestSuite extend with a key and its value. It ends without
// a space, so each use has to bring its own.
const char kBook[] = "config.System.Autoprovision.PhoneBook.Remote";

// One web server and one set of settings serve the whole suite, while each test starts its own
// network daemon and auto-provisioning program. Tests therefore choose the book by replacing the
// served file, not by changing the URL.
class UiRemoteBookUpdateTest : public UiScreensTest {
protected:
    static void SetUpTestSuite()
    {
        RunRoot::shared();
        // The converter's stand-in is found first on the program's PATH.
        const std::string path = phone_test::sourcePath("sim/bin") + ":" + std::getenv("PATH");
        // Changes this process's environment, so it has to come before SetUp starts the program as
        // a child.
        setenv("PATH", path.c_str(), 1);
        // The port is asked for after a successful start, and the settings need it for the URL. A
        // failed start leaves the function before the settings are written.
        s_http = new HttpServer(rootPath("/srv/http"));
        ASSERT_EQ("", s_http->start("phone", "secret"));
        const std::string url = "http://127.0.0.1:" + std::to_string(s_http->port()) + "/book.csv";
        // A timetable that never fires: only the screens' request updates the book.
        startSettings(std::string(kBook) + " Enable true\n" + kBook + " URL " + url + "\n" + kBook +
                      " Mode Timetable\n" + kBook + " Day Sun\n" + kBook + " Time 99:99\n" +
                      "config.UserInterface.PhoneBook.Remote.Common InputFileFormat csv\n"
                      "config.UserInterface.PhoneBook.Remote.CSV Delimiter ,\n"
                      "config.UserInterface.PhoneBook.Remote.CSV HeaderExist false\n"
                      "config.Trace.Pellam Debug true\n");
    }
    static void TearDownTestSuite()
    {
        delete s_http;
        // Cleared so that the static pointer does not outlive the server it owned.
        s_http = nullptr;
    }
    void SetUp() override
    {
        UiScreensTest::SetUp();
        // The seeded names differ from those in the served books, so a replaced book can be told
        // from one left as it was.
        sqlOn(kRemote, "DELETE FROM Contacts; DELETE FROM Groups;"
                       "INSERT INTO Groups (id, name) VALUES (7, 'Old');"
                       "INSERT INTO Contacts (name, number, group_id) VALUES ('Gone', '1', 7);");
        ASSERT_TRUE(m_netd.start());
        // The socket has to exist before the program starts, since its address goes into the
        // child's environment. Waiting for READY=1 keeps a test from sending its request to a
        // program that is still starting.
        NotifySocket notify(rootPath("/tmp/notify-pellam"));
        ASSERT_TRUE(m_pellam.start({buildPath("provisioning/pellam")}, rootPath("/var/log/pellam.out"), {notify.env()}));
        ASSERT_EQ("READY=1", notify.receive(10000)) << m_pellam.output();
    }
    void TearDown() override
    {
        // Stops in the reverse order of SetUp, the program before the network daemon, and both
        // before the base fixture is taken down.
        m_pellam.stop();
        m_netd.stop();
        UiScreensTest::TearDown();
    }
    // The update row of the group options, then the program's answer handed to the window.
    void updateFromGroupOptions()
    {
        open("RemoteBook");
        open("RemoteBook.GroupOptions");
        auto *options = topAs<MenuState>();
        // A fatal assertion here leaves this helper alone; the calling test goes on to its own
        // checks.
        ASSERT_NE(nullptr, options);
        for (int i = 0; i < options->fields()->count(); i++)
            if (options->fields()->fieldButton(i)->value() == "RemoteBook.Options.UpdateGroups")
                options->fields()->setCurrentIndex(i);
        // Counted before the key press, so a quick answer is not missed and lines from earlier
        // updates do not end the wait. With one such line already logged, the wait lasts until
        // there are two.
        const size_t before = countOf(m_log.all(), "handle event=remoteBookUpdateResponse(");
        key(Qt::Key_Return);
        ASSERT_EQ("RemoteBook.Options.UpdateGroups", top());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The answer arrives over the bus, so each round of the wait pumps it before
                // looking at the log again.
                UiSettings::pump();
                return countOf(m_log.all(), "handle event=remoteBookUpdateResponse(") > before;
            },
            20000))
            << m_pellam.output();
        // Lets pending deletions of closed screens happen before the caller asks which screen is
        // on top.
        flushDeletes();
    }
    static std::vector<std::string> remoteNames()
    {
        // Joins name and first number, as in "Ann/100", so one comparison covers contents and
        // order.
        std::vector<std::string> out;
        for (const Contact &c : PhoneBookManager::instance().getRemotePhoneBook()->getContacts(0, 10, 0))
            out.push_back(c.getName().toStdString() + "/" + c.getNumber(0).toStdString());
        return out;
    }

    static HttpServer *s_http;
    phone_test::NetworkDaemon m_netd;
    ChildProcess m_pellam;
};

HttpServer *UiRemoteBookUpdateTest::s_http = nullptr;

TEST_F(UiRemoteBookUpdateTest, NewUnchangedAndFailedBooks)
{
    // Two columns without a header line, split by commas, as the suite's settings describe the
    // file.
    s_http->putFile("book.csv", "Ann,100\nBob,200\n");
    updateFromGroupOptions();
    ASSERT_EQ("RemoteBook", top()) << "a new book closes the screens down to the groups";
    auto *groups = topAs<PhoneBookGroupsScreen>();
    // The one row left is the entry for all contacts. Were the seeded group still there, the list
    // would have two.
    EXPECT_EQ(1, groups->groups().size()) << "the old group is gone";
    EXPECT_EQ((std::vector<std::string>{"Ann/100", "Bob/200"}), remoteNames());

    updateFromGroupOptions();
    EXPECT_EQ("RemoteBook", top()) << "the same file: nothing converted, the screens close too";

    // A new file the converter fails on: the error, then back to the options.
    s_http->putFile("book.csv", "Cid,300\n");
    writeFile(rootPath("/tmp/ravel.exit"), "1\n");
    updateFromGroupOptions();
    EXPECT_EQ("Update failed", topAs<SystemMessageScreen>()->text().toStdString());
    EXPECT_TRUE(QTest::qWaitFor([] { return top() == "RemoteBook.GroupOptions"; }, 5000));
    // A failed conversion leaves the book of the last good update in place.
    EXPECT_EQ((std::vector<std::string>{"Ann/100", "Bob/200"}), remoteNames());
    // Removed so that the forced failure does not reach a later update under the same root.
    std::remove(rootPath("/tmp/ravel.exit").c_str());
}

}  // namespace
