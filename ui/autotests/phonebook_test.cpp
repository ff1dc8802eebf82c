// The local and remote phonebooks on laid-out files: counts, groups, pages, inserts and
// their refusals, the three search modes (a caller's number matched as data), the local
// edits, the remote book's switch, and the manager's copies into the local book.
#include <gtest/gtest.h>

#include <unistd.h>

#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/menuconfig/Localization.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/LogCapture.h"

using namespace phone_test;

namespace {

// The two books have files of their own with the same tables, Groups and Contacts, so one set of
// statements can clear or fill either of them.
const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";
const char kRemote[] = "/var/lib/databases/remotebook.db";

std::vector<std::string> names(const QList<Contact> &contacts)
{
    std::vector<std::string> out;
    for (const Contact &c : contacts)
        out.push_back(c.getName().toStdString());
    return out;
}

QVector<QString> numbers(const char *n1, const char *n2 = "", const char *n3 = "")
{
    // Always three entries, as a contact has three number fields; numbers("", "", "300") fills
    // only the third.
    return {n1, n2, n3};
}

class UiPhoneBookTest : public ::testing::Test {
protected:
    // Runs once before the tests of this suite. The run root must be laid out before the texts are
    // loaded, because the language file is read from inside it.
    static void SetUpTestSuite()
    {
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
    }
    void SetUp() override
    {
        // Only the rows are cleared, not the id counters, so ids may go on from one test to the
        // next. The tests therefore use the ids that addGroup() and addContact() return and not
        // fixed ones.
        for (const char *db : {kLocal, kRemote})
            ui_test::sqlOn(db, "DELETE FROM Contacts; DELETE FROM Groups;");
    }

    // The manager and its two books live as long as the process and are shared by the tests, so a
    // current group or contact set in one test is still set in the next.
    PhoneBookManager &manager = PhoneBookManager::instance();
    LocalPhoneBook &local = *manager.getLocalPhoneBook();
    RemotePhoneBook &remote = *manager.getRemotePhoneBook();
    LogCapture m_log{"ui-phonebook.log"};
};

TEST_F(UiPhoneBookTest, CountsGroupsAndPages)
{
    // Work is added before Family, and the contacts below go in as Dan, Ann, Cat, Bob, so that
    // sorting by name cannot be mistaken for the order of insertion.
    const int work = local.addGroup("Work");
    const int family = local.addGroup("Family");
    ASSERT_GT(work, 0);
    ASSERT_GT(family, 0);
    EXPECT_EQ(-1, local.addGroup(""));
    EXPECT_GT(local.addContact("Dan", numbers("4"), work), 0);
    EXPECT_GT(local.addContact("Ann", numbers("1"), work), 0);
    EXPECT_GT(local.addContact("Cat", numbers("3"), family), 0);
    EXPECT_GT(local.addContact("Bob", numbers("2"), 0), 0);

    EXPECT_EQ(4u, local.getAllContactsCount());
    // Group 0 means the whole book, including Bob, who is in no group.
    EXPECT_EQ(local.getAllContactsCount(), local.getContactsCount(0));
    EXPECT_EQ(2u, local.getContactsCount(work));
    // Offset 1 and limit 2 over Ann, Bob, Cat, Dan give Bob and Cat.
    EXPECT_EQ((std::vector<std::string>{"Bob", "Cat"}), names(local.getContacts(1, 2, 0)));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Dan"}), names(local.getContacts(0, 10, work)));

    auto groupNames = [](const QList<PhoneBookGroup> &groups) {
        std::vector<std::string> out;
        for (const PhoneBookGroup &g : groups)
            out.push_back(std::to_string(g.id) + ":" + g.name.toStdString());
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"0:All contacts", std::to_string(family) + ":Family",
                                        std::to_string(work) + ":Work"}),
              groupNames(local.getGroups(0, 10)));
    // The offset counts stored groups only: 1 skips Family, while the "All contacts" entry is put
    // in front regardless. A caller that joins pages has to drop the repeated entry.
    EXPECT_EQ((std::vector<std::string>{"0:All contacts", std::to_string(work) + ":Work"}),
              groupNames(local.getGroups(1, 10)))
        << "the all-contacts group leads every page";
    EXPECT_EQ((std::vector<std::string>{"0:All contacts"}), groupNames(remote.getGroups(0, 10)));
    EXPECT_EQ("Work", local.getGroup(work).name);
    // An unknown id also answers with id 0. Only the empty name tells it from the real group 0,
    // which is called "All contacts".
    EXPECT_EQ(0, local.getGroup(9999).id);
    EXPECT_TRUE(local.getGroup(9999).name.isEmpty());

    // Group 0 reads no file: it is answered even with the file gone (a statement would end
    // the program).
    const std::string file = rootPath(kLocal);
    ASSERT_EQ(0, rename(file.c_str(), (file + ".away").c_str()));
    const PhoneBookGroup all = local.getGroup(0);
    // The file is put back before anything is checked, since the later tests work on the same one.
    ASSERT_EQ(0, rename((file + ".away").c_str(), file.c_str()));
    EXPECT_EQ(0, all.id);
    EXPECT_EQ("All contacts", all.name.toStdString());
}

TEST_F(UiPhoneBookTest, AddContactNeedsANameAndOneNumber)
{
    EXPECT_GT(local.addContact("Only Third", numbers("", "", "300"), 0), 0);
    m_log.take();
    EXPECT_EQ(-1, local.addContact("No Number", numbers("", "", ""), 0));
    EXPECT_NE(std::string::npos, m_log.take().find("Name or Number is empty"));
    EXPECT_EQ(-1, local.addContact("", numbers("100"), 0));
    EXPECT_NE(std::string::npos, m_log.take().find("Name or Number is empty"));
    EXPECT_EQ(1u, local.getAllContactsCount());
    // value(0) gives a default Contact if the list is empty, so a failed insert shows up in the
    // comparisons and not as an access out of range. The index of getNumber() counts from 0, so 2
    // is the third field.
    const Contact c = local.getContacts(0, 1, 0).value(0);
    EXPECT_EQ("300", c.getNumber(2));
    EXPECT_EQ("300", c.getFirstNumber());
}

TEST_F(UiPhoneBookTest, SearchModes)
{
    const unsigned work = local.addGroup("Work");
    local.addContact("Bob", numbers("2002", "1001"), 0);
    local.addContact("Ann Lee", numbers("1001"), work);
    local.addContact("Carl", numbers("3003", "", "4004"), work);
    // The "x" and "y" here and below fill the other two number fields, so that these contacts do
    // not match the search for an empty number.
    local.addContact("O'Neil", numbers("5005", "x", "y"), 0);
    local.addContact("Percent", numbers("%", "x", "y"), 0);
    local.addContact("Under", numbers("1_3", "x", "y"), 0);
    local.addContact("Plain", numbers("123", "x", "y"), 0);
    local.addContact("Lower", numbers("ab", "x", "y"), 0);

    struct Row {
        QString text;
        unsigned group;
        int mode;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> everyone = {"Ann Lee", "Bob", "Carl", "Lower", "O'Neil", "Percent", "Plain", "Under"};
    // Mode 0 looks in the name. Mode 1 looks in the first number only: "1" does not find Bob,
    // whose 1001 is his second. Mode 2 compares the whole text with all three numbers and returns
    // at most one contact. Another mode finds nothing. In modes 0 and 1 "%" and "_" act as
    // wildcards, so "1_3" finds 123 as well as 1_3, while in mode 2 it finds only 1_3.
    const std::vector<Row> rows = {
        {"", 0, 0, everyone},
        {"%", 0, 0, everyone},  // the user's '%' keeps its meaning
        {"O'N", 0, 0, {"O'Neil"}},
        {"e", work, 0, {"Ann Lee"}},
        {"", 0, 1, everyone},
        {"1", 0, 1, {"Ann Lee", "Plain", "Under"}},
        {"", work, 1, {"Ann Lee", "Carl"}},  // in a group by number
        {"1_3", 0, 1, {"Plain", "Under"}},  // and "_" too
        {"4004", 0, 2, {"Carl"}},            // the third number
        {"1001", 0, 2, {"Ann Lee"}},         // Bob's second number too: the first by name
        {"2002", work, 2, {}},
        {"1001", work, 2, {"Ann Lee"}},
        {"%", 0, 2, {"Percent"}},            // a caller's number is data
        {"1_3", 0, 2, {"Under"}},
        {"1%", 0, 2, {}},
        {"AB", 0, 2, {"Lower"}},             // letter case aside, exact
        {"", 0, 2, {"Ann Lee"}},             // an empty text finds an empty number field
        {"1001", 0, 3, {}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.expected, names(local.searchContacts(r.text, r.group, r.mode)))
            << "text \"" << r.text.toStdString() << "\" group " << r.group << " mode " << r.mode;
}

TEST_F(UiPhoneBookTest, LocalEditsAndDeletes)
{
    const int work = local.addGroup("Work");
    const int home = local.addGroup("Home");
    const int ann = local.addContact("Ann", numbers("1"), work);
    local.addContact("Bob", numbers("2"), work);
    local.addContact("Cat", numbers("3"), home);

    m_log.take();
    // The update replaces the whole record found by its id: name, all three numbers and the group,
    // here moved from Work to Home.
    local.updateContact(Contact(ann, "Anna", "11", "12", "13", home));
    const Contact anna = local.searchContacts("12", 0, 2).value(0);
    EXPECT_EQ("Anna", anna.getName());
    EXPECT_EQ(home, anna.getGroupId());
    EXPECT_EQ((QStringList{"11", "12", "13"}), anna.getNumbers(false));
    // No contact has this id. The update is logged like any other but adds nothing, as the count
    // of 3 further down shows.
    local.updateContact(Contact(9999, "Ghost", "9", 0));
    local.updateGroup({work, "Office"});
    EXPECT_EQ("Office", local.getGroup(work).name);
    std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("changed note from phonebook with id = " + std::to_string(ann)));
    EXPECT_NE(std::string::npos, log.find("changed note from phonebook with id = 9999")) << "a missing id too";
    EXPECT_NE(std::string::npos, log.find("changed group name from phonebook with id = " + std::to_string(work) +
                                          " to: Office"));
    EXPECT_EQ(3u, local.getAllContactsCount());

    // Anna was moved to Home above, so Bob is the only contact left to delete in Work.
    local.deleteContacts(work);
    EXPECT_EQ(0u, local.getContactsCount(work));
    EXPECT_EQ(2u, local.getAllContactsCount());
    local.deleteContact(ann);
    local.deleteGroup(home);
    log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("delete note from phonebook with id = " + std::to_string(ann)));
    EXPECT_NE(std::string::npos, log.find("delete group = " + std::to_string(home) + " from phonebook"));
    EXPECT_EQ(0u, local.getContactsCount(home));
    // The one left is Cat, who was in the deleted Home group and now has group 0.
    EXPECT_EQ(1, local.searchContacts("", 0, 0).size()) << "deleting a group keeps its contacts, in no group";
    EXPECT_EQ(0, local.searchContacts("", 0, 0).value(0).getGroupId());

    local.addContact("Dan", numbers("4"), 0);
    // For group 0 this deletes every contact, with or without a group. The groups themselves need
    // the separate call that follows, after which only the "All contacts" entry is listed.
    local.deleteContacts(0);
    local.deleteAllGroups();
    EXPECT_EQ(0u, local.getAllContactsCount());
    EXPECT_EQ(1, local.getGroups(0, 10).size());
}

TEST_F(UiPhoneBookTest, RemoteBookIsEnabledWithEnableAndURL)
{
    const char node[] = "config.System.Autoprovision.PhoneBook.Remote";
    m_log.take();
    EXPECT_FALSE(RemotePhoneBook::isEnabled()) << "nothing configured";
    RConfiguration &c = RConfiguration::instance();
    // The settings build up from step to step: Enable alone, then an empty URL, then both. At the
    // end the URL is still set, so it is Enable alone that turns the book off.
    c.setValue(node, "Enable", "true");
    EXPECT_FALSE(RemotePhoneBook::isEnabled()) << "URL missing";
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found"));
    c.setValue(node, "URL", "");
    EXPECT_FALSE(RemotePhoneBook::isEnabled()) << "URL empty";
    c.setValue(node, "URL", "http://127.0.0.1/book.xml");
    EXPECT_TRUE(RemotePhoneBook::isEnabled());
    c.setValue(node, "Enable", "false");
    EXPECT_FALSE(RemotePhoneBook::isEnabled());
}

TEST_F(UiPhoneBookTest, ContactValue)
{
    const Contact c(5, "Eve", "", "", "333", 2);
    m_log.take();
    // The fields have the indexes 0 to 2. Any index tried beyond them is logged and answered with
    // the first number, which is empty for this contact; the last check of the test shows the same
    // with a number there.
    EXPECT_EQ("", c.getNumber(3).toStdString()) << "number 1";
    EXPECT_NE(std::string::npos, m_log.take().find("number: invalid id: 3"));
    // With true the empty fields are dropped and one number is left; with false there are always
    // three entries, so the position still tells the field.
    EXPECT_EQ((QStringList{"333"}), c.getNumbers(true));
    EXPECT_EQ(3, c.getNumbers(false).size());
    EXPECT_EQ(1, c.getNumbersCount());
    EXPECT_EQ("1", Contact(0, "A", "1", "2", "3", 0).getNumber(7).toStdString());
}

TEST_F(UiPhoneBookTest, ManagerCopiesRemoteEntriesIntoTheLocalBook)
{
    // The remote book as the converter leaves it: one group of 2500 contacts.
    std::string rows = "BEGIN; INSERT INTO Groups (id, name) VALUES (7, 'Staff');";
    // Names run from P10000 to P12499, and each contact has "x" in its third field, which shows
    // later whether that field is copied too.
    for (int i = 0; i < 2500; i++)
        rows += "INSERT INTO Contacts (name, number, number3, group_id) VALUES ('P" + std::to_string(10000 + i) +
                "', '" + std::to_string(i) + "', 'x', 7);";
    // Outsider has no group: it counts for the whole book, 2501, but not for Staff, 2500, and must
    // not be copied with the group.
    ui_test::sqlOn(kRemote, rows + "INSERT INTO Contacts (name, number) VALUES ('Outsider', '1'); COMMIT;");

    EXPECT_EQ(2501u, manager.getContactsCount(1));
    EXPECT_EQ(0u, manager.getContactsCount(2));
    manager.setCurrentGroup(remote.getGroup(7));
    EXPECT_EQ(2500u, manager.getGroupContactsCount(1));
    EXPECT_EQ(0u, manager.getGroupContactsCount(2));

    using Result = PhoneBookManager::SaveResult;
    ASSERT_EQ(Result::Saved, manager.saveGroupToLocal());
    const QList<PhoneBookGroup> groups = local.getGroups(0, 10);
    ASSERT_EQ(2, groups.size());
    EXPECT_EQ("Staff", groups[1].name);
    EXPECT_EQ(2500u, local.getContactsCount(groups[1].id)) << "every contact, not only the first 2000";
    // Offset 2499 is the last contact by name, P12499, so the check reaches the end of the copy.
    // The local group is looked up by its own id, which need not be the remote 7.
    EXPECT_EQ("x", local.getContacts(2499, 1, groups[1].id).value(0).getNumber(2));

    // The comparison goes by the group's name, and the refusal comes before any contact is copied.
    EXPECT_EQ(Result::Duplicate, manager.saveGroupToLocal()) << "a group of that name is there";
    manager.setCurrentGroup({7, ""});
    EXPECT_EQ(Result::Failed, manager.saveGroupToLocal());
    EXPECT_EQ(0u, manager.getGroupContactsCount(1));
    // Neither the duplicate nor the empty name left a new group behind.
    EXPECT_EQ(2, local.getGroups(0, 10).size());

    // A remote contact the local book refuses (no name): the rest are copied, the result
    // says so.
    ui_test::sqlOn(kRemote, "INSERT INTO Contacts (name, number, group_id) VALUES ('', '55', 7);");
    // The remote contacts are read by the group's id, the local group is created under its name.
    // Id 7 with a new name therefore copies the same contacts once more without counting as a
    // duplicate.
    manager.setCurrentGroup({7, "Staff again"});
    m_log.take();
    EXPECT_EQ(Result::Partly, manager.saveGroupToLocal());
    EXPECT_NE(std::string::npos, m_log.take().find("saveGroupToLocal: 1 of 2501 contacts could not be copied"));
    // "Staff again" sorts after "Staff", so it is at index 2, behind "All contacts". It holds the
    // 2500 contacts that were accepted; the nameless one is missing.
    EXPECT_EQ(2500u, local.getContactsCount(local.getGroups(0, 10).value(2).id));

    manager.setCurrentContact(Contact(0, "Nobody", "", 0));
    EXPECT_EQ(Result::Failed, manager.saveContactToLocal());
    manager.setCurrentContact(Contact(0, "Somebody", "", "", "7777777", 0));
    EXPECT_EQ(Result::Saved, manager.saveContactToLocal());
    EXPECT_EQ(Result::Duplicate, manager.saveContactToLocal());
    // A duplicate needs the same name and the same number in the same field: 7777777 was stored as
    // the third number and is now the first.
    manager.setCurrentContact(Contact(0, "Somebody", "7777777", "", "", 0));
    EXPECT_EQ(Result::Saved, manager.saveContactToLocal()) << "the same number in another field is another contact";
    manager.setCurrentContact(Contact(0, "Directory", "555", 0));  // a directory result: one number
    EXPECT_EQ(Result::Saved, manager.saveContactToLocal());
    EXPECT_EQ(Result::Duplicate, manager.saveContactToLocal());
    // Two contacts called Somebody now have this number, but mode 2 returns just one.
    EXPECT_EQ((std::vector<std::string>{"Somebody"}), names(local.searchContacts("7777777", 0, 2)));
}

}  // namespace
