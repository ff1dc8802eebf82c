// The local phonebook screens in the real window over the shipped menu: the group and
// contact lists with their call keys, the contact and group forms, the options with their
// confirmations, the search and the number choice. The book is phonebook.db as sim/db lays
// it out, filled as the tests need.
#include <QLabel>
#include <QLineEdit>

#include "UiScreens.h"
#include "history/HistoryManager.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/screens/AddContactScreen.h"
#include "menumanager/screens/AddGroupScreen.h"
#include "menumanager/screens/PBContactsOptsScreen.h"
#include "menumanager/screens/PBGroupsOptsScreen.h"
#include "menumanager/screens/PBInfoScreen.h"
#include "menumanager/screens/PBSearchContactScreen.h"
#include "menumanager/screens/PhoneBookContactsScreen.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "menumanager/screens/SelectCallingNumberScreen.h"
#include "phonebook/PhoneBookManager.h"

using namespace ui_test;

namespace {

// Path as the phone sees it. It goes to sqlOn() unchanged, while the hook file below is written by
// hand and so is passed through phone_test::rootPath() first.
const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";

// The book's contacts as "name:n1,n2,n3@group", by name.
std::vector<std::string> stored()
{
    // Reads offset 0, limit 10000, group 0 (every contact); the largest book laid out here has
    // 2500, so the limit cuts nothing off. getNumbers(false) keeps empty fields, so the commas
    // show which field a number sits in: Dan with no first number in group 2 reads
    // "Dan:,402,403@2".
    std::vector<std::string> out;
    for (const Contact &c : PhoneBookManager::instance().getLocalPhoneBook()->getContacts(0, 10000, 0))
        out.push_back(c.getName().toStdString() + ":" + c.getNumbers(false).join(",").toStdString() + "@" +
                      std::to_string(c.getGroupId()));
    return out;
}

std::vector<std::string> names(const QList<Contact> &contacts)
{
    // The order of the list is kept, so comparing the result with a literal vector checks the
    // sorting as well as the content.
    std::vector<std::string> out;
    for (const Contact &c : contacts)
        out.push_back(c.getName().toStdString());
    return out;
}

std::string titleOf(BaseScreen *screen)
{
    // A null screen, or a top widget that is not a Label, gives an empty title. The caller's
    // comparison then fails instead of the test crashing.
    auto *label = dynamic_cast<Label *>(screen ? screen->getTopWidget() : nullptr);
    return label ? label->mainLabel()->text().toStdString() : "";
}

class UiPhoneBookScreensTest : public UiScreensTest {
protected:
    void SetUp() override
    {
        UiScreensTest::SetUp();
        // Clearing sqlite_sequence as well restarts the AUTOINCREMENT ids, so the ids a test gets
        // do not depend on the rows an earlier test inserted.
        sqlOn(kLocal, "DELETE FROM Contacts; DELETE FROM Groups; DELETE FROM sqlite_sequence;");
    }
    // Groups 1 Family, 2 Staff; contacts of both and one without a group.
    static void smallBook()
    {
        // Each contact stands for one case: Anna has only a first number, Bob only a third, Carl
        // the first two, Dan the last two, Eve none, and Zed one number but no group. The rows are
        // written by SQL because the book's own addContact() refuses a contact without a number,
        // such as Eve. Many expectations below spell these rows out, so a change here has to be
        // carried through them.
        sqlOn(kLocal, "INSERT INTO Groups (id, name) VALUES (1, 'Family'), (2, 'Staff');"
                      "INSERT INTO Contacts (name, number, number2, number3, group_id) VALUES"
                      " ('Anna', '101', '', '', 1), ('Bob', '', '', '303', 1), ('Carl', '111', '222', '', 1),"
                      " ('Dan', '', '402', '403', 2), ('Eve', '', '', '', 2), ('Zed', '900', '', '', 0);");
    }
    // The groups list, then the contacts of its row (0: all contacts).
    void openGroup(int row)
    {
        // Row 0 is "All contacts" and the groups follow by name, so with smallBook() row 1 is
        // Family and row 2 is Staff. The count of Down presses relies on the freshly opened list
        // having its cursor on row 0.
        open("LocalBook");
        for (int i = 0; i < row; i++)
            key(Qt::Key_Down);
        key(Qt::Key_Return);
    }
    // The contacts list with the cursor on the named contact.
    void selectContact(const std::string &name)
    {
        auto *list = topAs<PhoneBookContactsScreen>();
        ASSERT_NE(nullptr, list);
        // Moves on until the manager's current contact has the wanted name; in Family, Carl takes
        // two presses, past Anna and Bob. The list size bounds the loop, so a name that is not in
        // the list ends in the check below and not in an endless loop.
        for (int i = 0; i < list->contacts().size() &&
                        PhoneBookManager::instance().getCurrentContact().getName().toStdString() != name;
             i++)
            key(Qt::Key_Down);
        // A failed ASSERT returns from this helper only. The calling test goes on with whatever
        // contact is current, so read this failure before any later one.
        ASSERT_EQ(name, PhoneBookManager::instance().getCurrentContact().getName().toStdString());
    }
};

TEST_F(UiPhoneBookScreensTest, GroupListStartsWithAllContactsAndDigitsOpenTheirRow)
{
    open("LocalBook");
    auto *groups = topAs<PhoneBookGroupsScreen>();
    ASSERT_NE(nullptr, groups);
    // SetUp() emptied the book, so the one row is the "All contacts" entry with id 0, which has no
    // record in the Groups table.
    ASSERT_EQ(1, groups->groups().size()) << "a book without groups";
    EXPECT_EQ(0, groups->groups()[0].id);
    EXPECT_EQ("All contacts", groups->groups()[0].name.toStdString());
    ScreenStack::instance().goToRoot();

    smallBook();
    // The groups were inserted while the list was closed, and the list is opened anew to show
    // them. The old pointer belongs to the screen that goToRoot() left, so it is fetched again.
    open("LocalBook");
    groups = topAs<PhoneBookGroupsScreen>();
    ASSERT_EQ(3, groups->groups().size());
    EXPECT_EQ("Family", groups->rows()->row(1)->text().toStdString());
    screenshot("phonebook-groups");
    // With three rows only the digits 1 to 3 have a row to open. Key 4 is the first one past the
    // end, and 0 has no row either because the digits count from 1.
    for (int k : {Qt::Key_0, Qt::Key_Asterisk, Qt::Key_QuoteLeft, Qt::Key_4}) {
        key(k);
        EXPECT_EQ("LocalBook", top()) << "key " << k;
    }
    // Digit n opens row n - 1: key 3 takes index 2, which is Staff.
    key(Qt::Key_3);
    ASSERT_EQ("LocalBookContacts", top());
    EXPECT_EQ("Staff", titleOf(topScreen())) << "the group's name, not the menu label";
    EXPECT_EQ((std::vector<std::string>{"Dan", "Eve"}), names(topAs<PhoneBookContactsScreen>()->contacts()));
    key(Qt::Key_Escape);
    ASSERT_EQ("LocalBook", top());
    // The pointer taken before the contacts were opened is still used here: the group list stays
    // on the stack beneath them and keeps its cursor.
    EXPECT_EQ(2, groups->rows()->currentIndex()) << "back on the group it came from";
    EXPECT_EQ("Staff", PhoneBookManager::instance().getCurrentGroup().name.toStdString());
    key(Qt::Key_1);
    EXPECT_EQ((std::vector<std::string>{"Anna", "Bob", "Carl", "Dan", "Eve", "Zed"}),
              names(topAs<PhoneBookContactsScreen>()->contacts()))
        << "all contacts, with and without a group";
    screenshot("phonebook-contacts");
}

TEST_F(UiPhoneBookScreensTest, ListsStopAtTwoThousandContactsInNameOrder)
{
    // Names run downwards while the ids run upwards: i = 0 gives P12499 and i = 2499 gives P10000.
    // A list cut to the first 2000 rows before sorting would therefore begin at P10500, not at
    // P10000. The single transaction saves SQLite a commit for each of the 2500 inserts.
    std::string rows = "BEGIN; INSERT INTO Groups (id, name) VALUES (5, 'Big');";
    for (int i = 0; i < 2500; i++)
        rows += "INSERT INTO Contacts (name, number, group_id) VALUES ('P" + std::to_string(12499 - i) + "', '" +
                std::to_string(i) + "', 5);";
    sqlOn(kLocal, rows + "COMMIT;");
    openGroup(1);
    auto *list = topAs<PhoneBookContactsScreen>();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(2000, list->contacts().size());
    // All the numbers have five digits, so text order equals numeric order and the first 2000
    // names are P10000 to P11999.
    EXPECT_EQ("P10000", list->contacts().first().getName().toStdString());
    EXPECT_EQ("P11999", list->contacts().last().getName().toStdString());

    // The search lists the first 2000 on entry, and every contact for an empty line.
    open("LocalBook.Options.SearchContact");
    auto *search = topAs<PBSearchContactScreen>();
    ASSERT_NE(nullptr, search);
    EXPECT_EQ(2000, search->resultCount());
    // Typing and erasing leaves the line as empty as it was on entry, but now the result comes
    // from an edit. That is why the count goes from 2000 to 2500 with the same empty text.
    digits("2");
    key(Qt::Key_F2);  // erase
    EXPECT_EQ("", search->searchWidget()->text().toStdString());
    EXPECT_EQ(2500, search->resultCount());
}

TEST_F(UiPhoneBookScreensTest, EmptyGroupHasNoCallKeyAndCallsNothing)
{
    sqlOn(kLocal, "INSERT INTO Groups (id, name) VALUES (1, 'Empty');");
    openGroup(1);
    ASSERT_EQ("LocalBookContacts", top());
    // The fourth soft key is the call key, and it stays blank when there is nobody to call.
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonLPBContactOptions", "buttonLPBSearch", ""}), softkeys());
    // Drops what the log holds from opening the screens, so the count of messages below covers the
    // two key presses alone.
    m_log.take();
    key(Qt::Key_Return);
    // OK sets the hands-free mode before the missing contact is noticed. Lifting the handset below
    // does the same with the handset mode, so the mode alone does not prove that a call was
    // placed.
    EXPECT_EQ(AudioMode::Handsfree, Audio::getInstance().getMode()) << "the key's mode change still happens";
    handsetUp();
    EXPECT_EQ(AudioMode::Handset, Audio::getInstance().getMode());
    const std::string log = m_log.take();
    // One message for OK and one for the handset: both keys reached the call path and stopped for
    // want of a contact.
    EXPECT_EQ(2u, phone_test::countOf(log, "Contacts not found!"));
    EXPECT_EQ(std::string::npos, log.find("commonProcessMakeCall"));
    EXPECT_EQ("LocalBookContacts", top());
}

// Each call key of the table on a contact with one number (in its third field) and on one
// with two numbers, which opens the choice instead.
TEST_F(UiPhoneBookScreensTest, CallKeysCallTheContactOrOpenTheNumberChoice)
{
    smallBook();
    // One row for each way to start a call, with the audio mode it must leave behind. The order
    // matters because the rows share one Audio instance.
    const struct {
        const char *what;
        std::function<void()> press;
        uint8_t mode;
    } keys[] = {
        {"handset", [this] { handsetUp(); }, AudioMode::Handset},
        {"speaker", [this] { key(Qt::Key_S); }, AudioMode::Handsfree},
        {"make call", [this] { key(Qt::Key_F4); }, AudioMode::Handsfree},
        {"OK", [this] { key(Qt::Key_Return); }, AudioMode::Handsfree},
        // Last: the headset becomes the standby device the make-call key then takes.
        {"headset", [this] { key(Qt::Key_H); }, AudioMode::Headset},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.what);
        openGroup(1);
        selectContact("Bob");
        // The result is thrown away on purpose: reading the calls also empties the record, so the
        // next madeCalls() returns only what the key press below started.
        madeCalls();
        k.press();
        EXPECT_EQ((std::vector<std::string>{"303@1"}), madeCalls());
        EXPECT_EQ(k.mode, Audio::getInstance().getMode());
        ScreenStack::instance().goToRoot();
        endCalls();
        // The hook file goes back to "1" after every key, not just after the handset, so that each
        // round starts from the same hook state.
        phone_test::writeFile(phone_test::rootPath("/proc/hook"), "1");

        openGroup(1);
        selectContact("Carl");
        // Carl has 111 and 222, so the same key must not pick one by itself: the choice opens, and
        // no call is made until a row is taken.
        k.press();
        ASSERT_EQ("SelectCallingNumberScreen", top());
        EXPECT_TRUE(madeCalls().empty());
        ScreenStack::instance().goToRoot();
        endCalls();
        phone_test::writeFile(phone_test::rootPath("/proc/hook"), "1");
    }
}

TEST_F(UiPhoneBookScreensTest, HandsetDownLeavesTheListAndKeepsACallHandsFree)
{
    smallBook();
    for (bool withCall : {false, true}) {
        SCOPED_TRACE(withCall ? "with a call" : "without a call");
        // Each pass sets up its own calls before the list opens, so the first pass runs with none
        // and the second with exactly the one in talk.
        clearCalls();
        if (withCall)
            incomingCall("777", 1, "talking");
        openGroup(1);
        // Sets the mode directly so that there is something to leave. Putting the handset down
        // turns it into hands-free only while a call is up; otherwise it stays as it was.
        Audio::getInstance().setMode(AudioMode::Handset);
        handsetDown();
        EXPECT_EQ(withCall ? AudioMode::Handsfree : AudioMode::Handset, Audio::getInstance().getMode());
        EXPECT_NE("LocalBookContacts", top());
        ScreenStack::instance().goToRoot();
        // Audio is shared by the whole process, so its state is put back here before the next pass
        // or the next test reads it.
        Audio::getInstance().resetForTest();
    }
}

TEST_F(UiPhoneBookScreensTest, AccountKeyAndTransferOnTheContactList)
{
    smallBook();
    openGroup(2);  // Staff: Dan has no first number
    selectContact("Dan");
    prepareTransfer();
    // Log lines from opening the list and preparing the transfer are dropped, so what is checked
    // next stems from the key press.
    m_log.take();
    key(Qt::Key_T);
    // Dan's fields are "", 402 and 403. The transfer skips the empty one and takes 402 without
    // asking, unlike a call, which would open the choice for two numbers.
    EXPECT_EQ("402", transferredTo()) << "the first filled number is the target";
    ScreenStack::instance().goToRoot();
    endCalls();
    openGroup(2);
    selectContact("Eve");  // no number at all
    prepareTransfer();
    m_log.take();
    key(Qt::Key_T);
    EXPECT_NE(std::string::npos, m_log.all().find("Contacts not found!"));
    // With no number the transfer ends in the log message: no target is sent and the list stays
    // open.
    EXPECT_EQ("", transferredTo());
    EXPECT_EQ("LocalBookContacts", top());

    // Calls the screen's handler directly with an account number. Account 2 changes nothing here,
    // while account 1 closes the contacts and returns to the group list.
    topScreen()->actionAccount(2);
    EXPECT_EQ("LocalBookContacts", top()) << "another account";
    topScreen()->actionAccount(1);
    EXPECT_EQ("LocalBook", top());
}

// The four lines decide OK: a name and any one number.
TEST_F(UiPhoneBookScreensTest, ContactFormNeedsANameAndANumber)
{
    // The cases with ok set put the number in the third, first and second line in turn, so no
    // single number line is required. The refused ones have a name alone or a number alone.
    const struct {
        const char *name;
        const char *n1;
        const char *n2;
        const char *n3;
        bool ok;
    } cases[] = {
        {"A", "", "", "", false},  {"", "1", "", "", false}, {"", "", "", "3", false},
        {"A", "", "", "3", true},  {"A", "1", "", "", true}, {"A", "", "2", "", true},
    };
    for (const char *screen : {"LocalBook.Options.AddContact", "LocalBook.Options.EditContact"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(screen) + " " + c.name + "|" + c.n1 + "|" + c.n2 + "|" + c.n3);
            // Emptied for each case, so that the number of stored contacts afterwards is 1 or 0
            // and owes nothing to the case before.
            sqlOn(kLocal, "DELETE FROM Contacts;");
            PhoneBookManager::instance().setCurrentGroup({0, "All contacts"});
            // A blank contact with id 0 makes the edit form open with empty lines, like the add
            // form, so both forms are driven by the same table.
            PhoneBookManager::instance().setCurrentContact(Contact(0, "", "", 0));
            open(screen);
            auto *form = topAs<AddContactScreen>();
            ASSERT_NE(nullptr, form);
            int row = 0;
            for (const char *text : {c.name, c.n1, c.n2, c.n3}) {
                form->form()->inputWidget(row++)->setText(text);
            }
            // The lines were filled by setText() and not by keys, so the soft keys are brought up
            // to date by hand before they are read.
            form->updateSoftkeys();
            EXPECT_EQ(c.ok ? "buttonOk" : "", softkeys()[3]);
            key(Qt::Key_Return);
            EXPECT_EQ(c.ok ? "RootState" : screen, top());
            // Counted for the add form only. The edit form saves to id 0, which no stored contact
            // has, and an update of a missing id does not create one.
            if (std::string(screen) == "LocalBook.Options.AddContact")
                EXPECT_EQ(c.ok ? 1u : 0u, stored().size());
            ScreenStack::instance().goToRoot();
        }
    }
}

TEST_F(UiPhoneBookScreensTest, AddingInAGroupAndEditingKeepTheContactsGroup)
{
    smallBook();
    openGroup(0);
    open("LocalBook.Options.AddContact");
    digits("2");  // "A" by multi-tap on the name line
    key(Qt::Key_Down);
    // The second line takes digits as they are, so this enters "55" and not letters as on the name
    // line.
    digits("55");
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", "buttonOk"}),
              softkeys());
    screenshot("phonebook-add-contact");
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBookContacts", top());
    const std::vector<std::string> all = stored();
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "A:55,,@0")) << "added in all contacts: no group";

    // Editing Dan (group 2): the numbers change, the group stays; a cleared name changes nothing.
    ScreenStack::instance().goToRoot();
    // The contact added above went into no group, so Staff still holds just Dan and Eve.
    openGroup(2);
    selectContact("Dan");
    open("LocalBook.Options.EditContact");
    auto *form = topAs<AddContactScreen>();
    EXPECT_EQ("Dan", form->form()->inputWidget(0)->text().toStdString());
    // Only the empty first field is filled. The form was loaded with Dan's other numbers and saves
    // them along, which is why 402 and 403 are still there at the end.
    form->form()->inputWidget(1)->setText("401");
    key(Qt::Key_Return);
    open("LocalBook.Options.EditContact");
    form = topAs<AddContactScreen>();
    form->form()->inputWidget(0)->setText("");
    form->updateSoftkeys();
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBook.Options.EditContact", top()) << "no OK without a name";
    const std::vector<std::string> after = stored();
    // The stored row is that of the first edit. The second one, with the cleared name, never got
    // past its OK.
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), "Dan:401,402,403@2"));
}

TEST_F(UiPhoneBookScreensTest, GroupFormsAddRenameAndRefuseAnEmptyName)
{
    smallBook();
    open("LocalBook");
    open("LocalBook.GroupOptions");
    open("LocalBook.Options.AddGroup");
    auto *form = topAs<AddGroupScreen>();
    ASSERT_NE(nullptr, form);
    EXPECT_EQ("Enter the Name", form->line()->lineEdit()->placeholderText().toStdString());
    // Unlike the contact form, this one lets OK through with an empty line: the refusal comes from
    // the book (addGroup() answers -1 for an empty name), and the form and the options close all
    // the same.
    key(Qt::Key_Return);  // empty: the book refuses it
    EXPECT_EQ("LocalBook", top()) << "the options closed on the answer";
    // Still "All contacts", Family and Staff: the refused name left no row behind.
    EXPECT_EQ(3, topAs<PhoneBookGroupsScreen>()->groups().size());

    // Moving the cursor makes Family the manager's current group, and that is the group the edit
    // form opens with.
    key(Qt::Key_Down);  // Family
    open("LocalBook.GroupOptions");
    open("LocalBook.Options.EditGroup");
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", "buttonOk"}),
              softkeys());
    // Six erases for the six letters of "Family".
    for (int i = 0; i < 6; i++)
        key(Qt::Key_F2);
    EXPECT_EQ("", softkeys()[3]) << "no OK for an empty name";
    // Renaming differs from adding: with an empty line OK does nothing and the form stays open, so
    // the old name cannot be overwritten by a blank one.
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBook.Options.EditGroup", top());
    digits("3");
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBook", top());
    // Read back by id: the rename changed the name of group 1 in place and did not add another
    // group.
    EXPECT_EQ("D", PhoneBookManager::instance().getLocalPhoneBook()->getGroup(1).name.toStdString());
}

TEST_F(UiPhoneBookScreensTest, OptionsGreyWhatDoesNotApply)
{
    smallBook();
    sqlOn(kLocal, "INSERT INTO Groups (id, name) VALUES (3, 'Empty');");
    // Finds an option row by its menu value and tells whether it is disabled. The null checks
    // cover a top screen that is no menu and a field that is no button.
    auto greyed = [](const char *row) {
        auto *options = dynamic_cast<MenuState *>(topScreen());
        for (int i = 0; options && i < options->fields()->count(); i++) {
            FieldButton *b = options->fields()->fieldButton(i);
            if (b && b->value() == row)
                return !b->isEnabled();
        }
        // A row that is missing altogether is recorded as a failure here. Without that the
        // returned false would pass for "enabled" in the EXPECT_FALSE checks.
        ADD_FAILURE() << "no row " << row;
        return false;
    };
    open("LocalBook");
    open("LocalBook.GroupOptions");
    // The cursor is on "All contacts", which is no stored group, so there is nothing to rename or
    // delete. Adding a group does not depend on the cursor and stays enabled.
    for (const char *row : {"LocalBook.Options.DeleteGroup", "LocalBook.Options.DeleteAllGroup", "LocalBook.Options.EditGroup"})
        EXPECT_TRUE(greyed(row)) << row << " on all contacts";
    EXPECT_FALSE(greyed("LocalBook.Options.AddGroup"));
    screenshot("phonebook-group-options");
    ScreenStack::instance().goToRoot();

    openGroup(1);  // Empty (by name: Empty, Family, Staff)
    ASSERT_EQ("Empty", PhoneBookManager::instance().getCurrentGroup().name.toStdString());
    open("LocalBook.ContactOptions");
    // Each of these rows needs at least one contact in the group to act on; adding is what an
    // empty group still allows.
    for (const char *row : {"LocalBook.Options.Info", "LocalBook.Options.EditContact", "LocalBook.Options.DeleteContact",
                            "LocalBook.Options.SearchContact", "LocalBook.Options.DeleteAllContacts"})
        EXPECT_TRUE(greyed(row)) << row << " on an empty group";
    EXPECT_FALSE(greyed("LocalBook.Options.AddContact"));
    screenshot("phonebook-contact-options");
}

// A delete row asks first: back keeps everything and the options; OK deletes and lands on
// the reloaded list. Deleting a group keeps its contacts, in no group.
TEST_F(UiPhoneBookScreensTest, DeletesAreConfirmedAndKeepContactsOfADeletedGroup)
{
    smallBook();
    openGroup(1);  // Family
    open("LocalBook.ContactOptions");
    auto *options = topAs<PBContactsOptsScreen>();
    ASSERT_NE(nullptr, options);
    // The index is the row's position in the shipped menu, so a changed order of the options there
    // has to be followed here. The screen name checked after OK shows whether it was the right
    // row.
    options->fields()->setCurrentIndex(5);  // delete all contacts
    key(Qt::Key_Return);
    ASSERT_EQ("LocalBook.Options.DeleteAllContacts", top());
    key(Qt::Key_Escape);
    EXPECT_EQ("LocalBook.ContactOptions", top());
    // All six contacts are still there: opening the confirmation and going back deletes nothing.
    EXPECT_EQ(6u, stored().size());
    options->fields()->setCurrentIndex(5);
    // The first OK opens the confirmation, the second one answers it.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBookContacts", top());
    EXPECT_TRUE(topAs<PhoneBookContactsScreen>()->contacts().isEmpty());
    // Delete all is bound to the open group: Anna, Bob and Carl go, while Staff's two contacts and
    // Zed stay.
    EXPECT_EQ((std::vector<std::string>{"Dan:,402,403@2", "Eve:,,@2", "Zed:900,,@0"}), stored()) << "only Family's";

    // Staff deleted: Dan and Eve stay, in no group.
    ScreenStack::instance().goToRoot();
    open("LocalBook");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ("Staff", PhoneBookManager::instance().getCurrentGroup().name.toStdString());
    open("LocalBook.GroupOptions");
    topAs<PBGroupsOptsScreen>()->fields()->setCurrentIndex(2);
    key(Qt::Key_Return);
    ASSERT_EQ("LocalBook.Options.DeleteGroup", top());
    key(Qt::Key_Return);
    EXPECT_EQ("LocalBook", top());
    // "All contacts" and Family are left. Family lost its contacts above, but an empty group is
    // not removed.
    EXPECT_EQ(2, topAs<PhoneBookGroupsScreen>()->groups().size());
    // Dan and Eve go from group 2 to group 0, so no contact points to a group that no longer
    // exists.
    EXPECT_EQ((std::vector<std::string>{"Dan:,402,403@0", "Eve:,,@0", "Zed:900,,@0"}), stored());

    // From all contacts "delete all" empties the book.
    key(Qt::Key_1);
    // The contacts were opened from row 0, and for group 0 the same option covers every contact,
    // so Dan, Eve and Zed all go.
    open("LocalBook.ContactOptions");
    topAs<PBContactsOptsScreen>()->fields()->setCurrentIndex(5);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_TRUE(stored().empty());
}

TEST_F(UiPhoneBookScreensTest, InfoShowsTheContactAndTheGroupItWasOpenedFrom)
{
    smallBook();
    // Returns the label texts from top to bottom, or an empty vector if the top screen is not the
    // info screen.
    auto rows = [] {
        std::vector<std::string> out;
        auto *info = topAs<PBInfoScreen>();
        for (int i = 0; info && i < info->rows()->count(); i++)
            out.push_back(qobject_cast<QLabel *>(info->rows()->field(i))->text().toStdString());
        return out;
    };
    openGroup(0);
    selectContact("Dan");
    open("LocalBook.Options.Info");
    // Dan is stored in group 2, yet the group line is blank: it follows the group the list was
    // opened with, not the contact's own. Empty numbers keep their line too, as Office shows.
    EXPECT_EQ((std::vector<std::string>{"<b>Name:</b> Dan", "<b>Office:</b> ", "<b>Mobile:</b> 402",
                                        "<b>Other:</b> 403", "<b>Group:</b> "}),
              rows())
        << "opened from all contacts: no group";
    screenshot("phonebook-contact-info");
    ScreenStack::instance().goToRoot();
    openGroup(2);
    selectContact("Dan");
    open("LocalBook.Options.Info");
    EXPECT_EQ("<b>Group:</b> Staff", rows().back());
}

TEST_F(UiPhoneBookScreensTest, ContactFormFromAHistoryEntry)
{
    for (const char *name : {"Bob", ""}) {
        SCOPED_TRACE(name);
        // The form takes its values from the history manager's current call, so this has to be set
        // before the screen is shown.
        HistoryManager::instance().setCurrentCall(
            HistoryCall(7, name, "2001", QDateTime::currentDateTime(), 1, 0, QString(), Missed, QTime()));
        PhoneBookManager::instance().setCurrentGroup({0, "All contacts"});
        // The screen is created and shown by hand in order to hand over a message; kFromHistory is
        // what makes the form start from the call and not from a blank contact.
        ScreenStack::instance().showScreen(ScreenFactory::instance().create("History.Options.AddToContacts"),
                                           new ScreenMsg(AddContactScreen::kFromHistory, -1));
        auto *form = topAs<AddContactScreen>();
        ASSERT_NE(nullptr, form);
        EXPECT_EQ(name, form->form()->inputWidget(0)->text().toStdString());
        EXPECT_EQ("2001", form->form()->inputWidget(1)->text().toStdString());
        // A number alone is not enough here either: the entry without a name fills 2001 in but
        // gets no OK until a name is typed.
        EXPECT_EQ(*name ? "buttonOk" : "", softkeys()[3]);
        if (*name)
            screenshot("history-add-to-contacts");
        ScreenStack::instance().goToRoot();
    }
}

TEST_F(UiPhoneBookScreensTest, SearchNarrowsByNameInEitherCase)
{
    smallBook();
    // Adds a name in capitals with the searched letters in the middle, one with them at the end,
    // and Dana, who matches as well but belongs to Staff.
    sqlOn(kLocal, "INSERT INTO Contacts (name, number, group_id) VALUES ('JOANNE', '5', 1), ('Nan', '6', 1),"
                  " ('Dana', '7', 2);");
    openGroup(1);  // Family
    open("LocalBook.Options.SearchContact");
    auto *search = topAs<PBSearchContactScreen>();
    ASSERT_NE(nullptr, search);
    EXPECT_EQ((std::vector<std::string>{"Anna", "Bob", "Carl", "JOANNE", "Nan"}), names(search->contactsWidget()->contacts()));
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", ""}), softkeys()) << "the menu's defaults until a key";

    digits("2");  // "a"
    digits("66");  // "n"
    EXPECT_EQ("an", search->searchWidget()->text().toLower().toStdString());
    // "an" is found at the start of Anna, inside JOANNE and at the end of Nan, whatever the case.
    // Dana matches too but is left out, because the search was opened from Family.
    EXPECT_EQ((std::vector<std::string>{"Anna", "JOANNE", "Nan"}), names(search->contactsWidget()->contacts()));
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", ""}), softkeys());
    screenshot("phonebook-search");

    // Leaving the line changes what the keys act on: erase and keyboard change give way to the
    // options and the call, and the first result becomes the manager's current contact.
    key(Qt::Key_Down);  // into the list
    EXPECT_FALSE(search->searchWidget()->isInputMode());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonLPBContactOptions", "buttonMakeCall"}), softkeys());
    EXPECT_EQ("Anna", PhoneBookManager::instance().getCurrentContact().getName().toStdString());
    key(Qt::Key_Up);  // back to the line
    EXPECT_TRUE(search->searchWidget()->isInputMode());

    // One erase for each of the two letters typed.
    key(Qt::Key_F2);
    key(Qt::Key_F2);
    EXPECT_EQ(5, search->resultCount()) << "an empty line: the whole group";
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", ""}), softkeys());

    // In all contacts the search covers the whole book.
    ScreenStack::instance().goToRoot();
    openGroup(0);
    open("LocalBook.Options.SearchContact");
    digits("2");
    digits("66");
    EXPECT_EQ((std::vector<std::string>{"Anna", "Dan", "Dana", "JOANNE", "Nan"}),
              names(topAs<PBSearchContactScreen>()->contactsWidget()->contacts()));
}

// The call, the number choice and the transfer all take the result under the cursor, also
// while the line has the focus.
TEST_F(UiPhoneBookScreensTest, SearchCallsAndTransfersTheResultUnderTheCursor)
{
    smallBook();
    openGroup(0);
    // Zed is left as the manager's current contact on purpose. If the search used that one instead
    // of its own result, the target below would be 900 and not 402.
    selectContact("Zed");  // the manager's contact before the search
    open("LocalBook.Options.SearchContact");
    digits("32");  // "da": Dan, whose first number field is empty
    ASSERT_EQ((std::vector<std::string>{"Dan"}), names(topAs<PBSearchContactScreen>()->contactsWidget()->contacts()));
    prepareTransfer();
    m_log.take();
    key(Qt::Key_T);
    EXPECT_EQ("402", transferredTo());
    ScreenStack::instance().goToRoot();
    endCalls();

    openGroup(0);
    selectContact("Zed");
    open("LocalBook.Options.SearchContact");
    digits("32");
    // The cursor has not moved into the list, so OK is pressed while the line still has the focus.
    key(Qt::Key_Return);
    ASSERT_EQ("SelectCallingNumberScreen", top()) << "Dan's two numbers, not Zed's one";
    auto *choice = topAs<SelectCallingNumberScreen>();
    // Dan's empty first field gets no row, so row 0 holds his second number.
    EXPECT_EQ("402", choice->rows()->row(0)->text().toStdString());
    EXPECT_EQ("403", choice->rows()->row(1)->text().toStdString());
    key(Qt::Key_Escape);

    digits("9999");  // "z"
    // Empties the record of calls first. Zed has a single number, so OK is expected to call it at
    // once without the choice.
    madeCalls();
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"900@1"}), madeCalls());
}

TEST_F(UiPhoneBookScreensTest, NumberChoiceListsFilledNumbersUnderTheElidedName)
{
    const std::string longName(80, 'W');
    // These contacts exist only in the test and not in the book: the screen is filled from the
    // manager's current contact alone.
    const struct {
        Contact contact;
        std::vector<std::string> rows;
    } cases[] = {
        {Contact(1, "Three", "1", "2", "3", 0), {"1", "2", "3"}},
        {Contact(2, "Two", "", "2", "3", 0), {"2", "3"}},
        {Contact(3, QString::fromStdString(longName), "7", "8", "", 0), {"7", "8"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contact.getName().toStdString());
        PhoneBookManager::instance().setCurrentContact(c.contact);
        open("SelectCallingNumberScreen");
        auto *choice = topAs<SelectCallingNumberScreen>();
        ASSERT_NE(nullptr, choice);
        std::vector<std::string> rows;
        for (int i = 0; i < choice->rows()->count(); i++)
            rows.push_back(choice->rows()->row(i)->text().toStdString());
        // Empty fields are skipped wherever they are: "Two" has no first number and lists 2 and 3,
        // while the long name has no third and lists 7 and 8.
        EXPECT_EQ(c.rows, rows);
        const std::string title = titleOf(choice);
        if (c.contact.getName().size() > 40) {
            // Both sizes are in bytes. The ellipsis takes three bytes in UTF-8, so the title is
            // shorter than the 80 letters only if more than three of them were cut.
            EXPECT_LT(title.size(), longName.size());
            EXPECT_NE(std::string::npos, title.find("\u2026")) << title;
            screenshot("phonebook-number-choice");
        } else {
            EXPECT_EQ(c.contact.getName().toStdString(), title);
        }
        madeCalls();
        key(Qt::Key_Return);
        // The cursor starts on the first row, so OK calls the first filled number, which for "Two"
        // is 2.
        EXPECT_EQ((std::vector<std::string>{c.rows[0] + "@1"}), madeCalls()) << "the first row calls";
        ScreenStack::instance().goToRoot();
        endCalls();
    }
}

}  // namespace
