// The remote phonebook screens in the real window over the shipped menu: the lists over
// remotebook.db as the converter leaves it, copies into the local book, and the update
// request with its answers, given by a bus client in the auto-provisioning program's slot
// (in time, late, failed or never).
#include <QTest>

#include "UiScreens.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/screens/PhoneBookContactsScreen.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/RemoteBookSearchScreen.h"
#include "menumanager/screens/RemoteBookUpdateScreen.h"
#include "menumanager/screens/SystemMessageScreen.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/ChildProcess.h"

using namespace ui_test;
using namespace phone_test;

namespace {

const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";
const char kRemote[] = "/var/lib/databases/remotebook.db";

class UiRemoteBookScreensTest : public UiScreensTest {
protected:
    void SetUp() override
    {
        UiScreensTest::SetUp();
        sqlOn(kLocal, "DELETE FROM Contacts; DELETE FROM Groups;");
        sqlOn(kRemote, "DELETE FROM Contacts; DELETE FROM Groups;"
                       "INSERT INTO Groups (id, name) VALUES (7, 'Staff'), (8, 'Sales');"
                       "INSERT INTO Contacts (name, number, group_id) VALUES ('Ann', '100', 7), ('Ben', '101', 7),"
                       " ('Cid', '200', 8);");
        m_pellam = &UiChain::client(MODULE_PELLAM);
        std::vector<uint8_t> stale;
        while (m_pellam->recv(stale, 50)) {
        }
    }
    // The remote groups list, then the contacts of its row.
    void openGroup(int row)
    {
        open("RemoteBook");
        for (int i = 0; i < row; i++)
            key(Qt::Key_Down);
        key(Qt::Key_Return);
    }
    // The update request the auto-provisioning program receives: 137 alone.
    bool updateRequested()
    {
        std::vector<uint8_t> frame;
        return m_pellam->recv(frame, 5000) && frame.size() == 13 && frame[12] == 137;
    }
    // The program's answer (138, result), once the window has offered it to the screens.
    void answer(uint8_t result)
    {
        ASSERT_TRUE(UiSettings::deliver(MODULE_PELLAM, {138, result}, "remoteBookUpdateResponse", m_log));
        flushDeletes();
    }
    static std::string shownText()
    {
        auto *box = topAs<SystemMessageScreen>();
        return box ? box->text().toStdString() : "";
    }
    // Waits (with the event loop running) until the named screen is on top.
    bool waitForTop(const std::string &name, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                flushDeletes();
                return top() == name;
            },
            ms);
    }
    void optionRow(const char *row)
    {
        auto *options = dynamic_cast<MenuState *>(topScreen());
        ASSERT_NE(nullptr, options) << top();
        for (int i = 0; i < options->fields()->count(); i++)
            if (options->fields()->fieldButton(i)->value() == row)
                options->fields()->setCurrentIndex(i);
        ASSERT_EQ(row, options->currentRow().toStdString());
        key(Qt::Key_Return);
    }
    static bool greyed(const char *row)
    {
        auto *options = dynamic_cast<MenuState *>(topScreen());
        for (int i = 0; options && i < options->fields()->count(); i++)
            if (options->fields()->fieldButton(i)->value() == row)
                return !options->fields()->fieldButton(i)->isEnabled();
        ADD_FAILURE() << "no row " << row;
        return false;
    }

    BusClient *m_pellam = nullptr;
};

TEST_F(UiRemoteBookScreensTest, RealGroupsAreSavedWithTheirContactsOnce)
{
    open("RemoteBook");
    auto *groups = topAs<PhoneBookGroupsScreen>();
    ASSERT_NE(nullptr, groups);
    ASSERT_EQ(3, groups->groups().size());
    EXPECT_EQ("", softkeys()[1]) << "no save on all contacts";
    key(Qt::Key_Down);  // Sales
    EXPECT_EQ("buttonSave", softkeys()[1]);
    screenshot("remote-book-groups");
    key(Qt::Key_F2);
    ASSERT_EQ("RemoteBook.Options.SaveContact", top());
    EXPECT_EQ("Group saved", shownText());
    screenshot("remote-book-saved");
    ASSERT_TRUE(waitForTop("RemoteBook", 5000)) << "the result closes by itself";
    key(Qt::Key_F2);
    EXPECT_EQ("The group already exists", shownText());
    const QList<PhoneBookGroup> local = PhoneBookManager::instance().getLocalPhoneBook()->getGroups(0, 10);
    ASSERT_EQ(2, local.size());
    EXPECT_EQ("Sales", local[1].name.toStdString());
    EXPECT_EQ(1u, PhoneBookManager::instance().getLocalPhoneBook()->getContactsCount(local[1].id));

    // The group options: save greyed on all contacts and while the remote book is empty.
    ScreenStack::instance().goToRoot();
    open("RemoteBook");
    open("RemoteBook.GroupOptions");
    EXPECT_TRUE(greyed("RemoteBook.Options.SaveGroup"));
    ScreenStack::instance().goToRoot();
    open("RemoteBook");
    key(Qt::Key_Down);
    open("RemoteBook.GroupOptions");
    EXPECT_FALSE(greyed("RemoteBook.Options.SaveGroup"));
    screenshot("remote-book-group-options");
    sqlOn(kRemote, "DELETE FROM Contacts;");
    ScreenStack::instance().goToRoot();
    open("RemoteBook");
    key(Qt::Key_Down);
    open("RemoteBook.GroupOptions");
    EXPECT_TRUE(greyed("RemoteBook.Options.SaveGroup"));
}

// A contact copied twice is a duplicate the second time; a local book that cannot be
// written says so, not "already exists".
TEST_F(UiRemoteBookScreensTest, SavedContactsTellDuplicatesFromFailures)
{
    openGroup(2);  // Staff
    ASSERT_EQ("RemoteBookContacts", top());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonSave", "buttonRPBContactOptions", "buttonMakeCall"}),
              softkeys());
    screenshot("remote-book-contacts");
    key(Qt::Key_F2);
    EXPECT_EQ("Contact saved", shownText());
    key(Qt::Key_Escape);
    key(Qt::Key_F2);
    EXPECT_EQ("The contact already exists", shownText());
    key(Qt::Key_Escape);

    key(Qt::Key_Down);  // Ben
    ChildProcess locker;
    ASSERT_TRUE(locker.start({buildPath("ui/autotests/ui_voip_rows"), "lock", kLocal}, rootPath("/tmp/lock.out")));
    ASSERT_TRUE(locker.waitOutput("locked", 10000));
    key(Qt::Key_F2);
    locker.kill(SIGKILL);
    EXPECT_EQ("The contact could not be saved", shownText());
    key(Qt::Key_Escape);
    EXPECT_EQ((std::vector<std::string>{"Ann"}), [] {
        std::vector<std::string> out;
        for (const Contact &c : PhoneBookManager::instance().getLocalPhoneBook()->getContacts(0, 10, 0))
            out.push_back(c.getName().toStdString());
        return out;
    }());
}

// Update from the contact options: 1 lands on the reloaded groups, 0 shows the error and
// returns to the options after it, and so does silence after five seconds.
TEST_F(UiRemoteBookScreensTest, UpdateFromTheOptionsAnsweredOneZeroOrNever)
{
    openGroup(2);
    open("RemoteBook.ContactOptions");
    optionRow("RemoteBook.Options.UpdateContacts");
    ASSERT_EQ("RemoteBook.Options.UpdateContacts", top());
    EXPECT_TRUE(updateRequested());
    EXPECT_EQ("Updating...", shownText());
    screenshot("remote-book-update-wait");
    sqlOn(kRemote, "INSERT INTO Groups (id, name) VALUES (9, 'Newcomers');");
    answer(1);
    ASSERT_EQ("RemoteBook", top());
    EXPECT_EQ(4, topAs<PhoneBookGroupsScreen>()->groups().size()) << "reloaded";

    key(Qt::Key_Down);
    key(Qt::Key_Return);
    open("RemoteBook.ContactOptions");
    optionRow("RemoteBook.Options.UpdateContacts");
    EXPECT_TRUE(updateRequested());
    auto *update = topAs<RemoteBookUpdateScreen>();
    answer(0);
    EXPECT_EQ("Update failed", shownText());
    EXPECT_FALSE(update->responseTimer()->isActive()) << "the answer stops the response timer";
    ASSERT_TRUE(waitForTop("RemoteBook.ContactOptions", 4000));

    optionRow("RemoteBook.Options.UpdateContacts");
    EXPECT_TRUE(updateRequested());
    update = topAs<RemoteBookUpdateScreen>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return update->closeTimer()->isActive(); }, 7000)) << "no answer: the error";
    ASSERT_TRUE(waitForTop("RemoteBook.ContactOptions", 4000));

    // The late answer 1 closes the options and the contacts down to the groups.
    answer(1);
    EXPECT_EQ("RemoteBook", top());
}

TEST_F(UiRemoteBookScreensTest, LateAnswersOnTheSearchAndAnIncomingCallDuringTheUpdate)
{
    openGroup(2);
    open("RemoteBook.Options.SearchContact");
    auto *search = topAs<RemoteBookSearchScreen>();
    ASSERT_NE(nullptr, search);
    digits("222");  // "c": no contact of Staff
    EXPECT_EQ(0, search->resultCount());
    answer(0);
    EXPECT_EQ(2, search->resultCount()) << "a failed update puts the whole group back";
    key(Qt::Key_Down);
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonSave", "buttonRPBContactOptions", "buttonMakeCall"}),
              softkeys());
    key(Qt::Key_F2);
    ASSERT_NE(nullptr, search->banner());
    EXPECT_EQ("Contact saved", search->banner()->text().toStdString());
    screenshot("remote-book-search-saved");
    search->banner()->hide();
    answer(1);
    EXPECT_EQ("RemoteBook", top());

    // An incoming call closes the update screen and its timers.
    open("RemoteBook.GroupOptions");
    optionRow("RemoteBook.Options.UpdateGroups");
    ASSERT_EQ("RemoteBook.Options.UpdateGroups", top());
    auto *update = topAs<RemoteBookUpdateScreen>();
    QTimer *response = update->responseTimer();
    ASSERT_TRUE(response->isActive());
    EXPECT_FALSE(update->processVoIPCallReceiveInvite(nullptr)) << "the call goes on to the call screen";
    EXPECT_FALSE(response->isActive());
    flushDeletes();
    EXPECT_EQ("RemoteBook.GroupOptions", top());
}

}  // namespace
