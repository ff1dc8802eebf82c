// The call history screens in the real window over the shipped menu: the four lists, the
// search, the options with their confirmations and the details. The rows are history.db as
// the SIP program's own writer leaves it (ui_voip_rows), with names and older rows written
// into the file as tests need.
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <array>

#include "UiScreens.h"
#include "history/HistoryManager.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/screens/HistoryCallScreen.h"
#include "menumanager/screens/HistoryInfoScreen.h"
#include "menumanager/screens/HistoryOptsScreen.h"
#include "menumanager/screens/HistorySearchContactScreen.h"
#include "menumanager/screens/QuestionScreen.h"
#include "phonebook/PhoneBookManager.h"

using namespace ui_test;

namespace {

// Drives the history screens by key presses and checks both what is on screen and what is left in
// the database. Each test seeds rows through calls() or plain SQL, opens a screen by name on the
// screen stack, sends keys and then looks at the top screen, the soft keys or typesLeft(). The
// helper option() needs a list or search results with a highlighted entry on top, since it starts
// from the options key. A test that opens several lists goes back to the root between them, so
// that each starts from the same stack.
const char kHistory[] = "/mnt/nand/phone_data/call_history/history.db";
const char kLocal[] = "/mnt/nand/phone_data/phonebook/phonebook.db";

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> numbers(const QList<HistoryCall> &calls)
{
    std::vector<std::string> out;
    for (const HistoryCall &c : calls)
        out.push_back(c.getNumber().toStdString());
    return out;
}

class UiHistoryScreensTest : public UiScreensTest {
protected:
    void SetUp() override
    {
        UiScreensTest::SetUp();
        // The tests compare exact lists and counts, so calls and contacts both start out empty.
        sqlOn(kHistory, "DELETE FROM HistoryCalls;");
        sqlOn(kLocal, "DELETE FROM Contacts; DELETE FROM Groups;");
    }
    // Calls written by the SIP program's writer, oldest first: "kind number account" each;
    // each row is then one minute newer than the one before. Their ids.
    static std::vector<int> calls(const std::vector<std::array<std::string, 3>> &rows)
    {
        std::vector<std::string> args;
        // The tests name accounts from 1 while the writer takes them from 0: account "2" is passed
        // as "1". The account must be a number, since std::stoi throws otherwise.
        for (const auto &r : rows)
            args.insert(args.end(), {"history", r[0], r[1], std::to_string(std::stoi(r[2]) - 1), "1", "200: OK"});
        const std::vector<int> ids = voipRows(args);
        // Touches every row in the table, not only the new ones. The time comes from the id, so id
        // 7 lies three days back plus 7 minutes, and a higher id is a newer call. Times stay in
        // the past while ids are below 4320, the minutes in three days.
        sqlOn(kHistory, "UPDATE HistoryCalls SET time_create = datetime('now', '-3 days', '+' || id || ' minutes');");
        return ids;
    }
    // What the database still holds, as "number:type": a dialled call to 202 gives "202:2". The
    // strings are sorted, so expected values are written in number order, not newest first. It
    // reads through the shared HistoryManager and asks for kind All.
    static std::vector<std::string> typesLeft()
    {
        std::vector<std::string> out;
        for (const HistoryCall &c : HistoryManager::instance().getHistory().getPage(0, 1000, All))
            out.push_back(c.getNumber().toStdString() + ":" + std::to_string(c.getType()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The options of the list's highlighted entry, then the row's screen.
    void option(const char *row)
    {
        key(Qt::Key_F3);
        auto *options = topAs<HistoryOptsScreen>();
        // A fatal assertion in a helper leaves only the helper; the calling test runs on after the
        // failure is recorded.
        ASSERT_NE(nullptr, options) << top();
        // The row is looked up by its value, so its position among the options doesn't matter.
        for (int i = 0; i < options->fields()->count(); i++)
            if (options->fields()->fieldButton(i)->value() == row)
                options->fields()->setCurrentIndex(i);
        // If no row had the wanted value, the index was not moved; this stops the helper before
        // Return would trigger some other option.
        ASSERT_EQ(row, options->currentRow().toStdString());
        key(Qt::Key_Return);
    }
    static std::string questionText()
    {
        // With another screen on top the result is an empty string, so a comparison fails with a
        // readable message instead of following a null pointer.
        auto *question = topAs<QuestionScreen>();
        return question ? question->text().toStdString() : "";
    }
};

TEST_F(UiHistoryScreensTest, EachListShowsItsKindAndOnlyAllAndMissedClearTheMissedCount)
{
    // Expected numbers are newest first: 204 was written last, so it heads both the missed list
    // and the full one.
    const struct {
        const char *screen;
        std::vector<std::string> numbers;
        bool clearsMissed;
    } lists[] = {
        {"History.DialedCalls", {"202"}, false},
        {"History.AnsweredCalls", {"203"}, false},
        {"History.MissedCalls", {"204", "201"}, true},
        {"History.AllCalls", {"204", "203", "202", "201"}, true},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.screen);
        // Opening some of the lists clears the missed count, so every round gets four fresh rows.
        sqlOn(kHistory, "DELETE FROM HistoryCalls;");
        calls({{{"missed", "201", "1"}}, {{"dialed", "202", "1"}}, {{"answered", "203", "2"}}, {{"missed", "204", "1"}}});
        // The controller is told to look again at the rows just written, before its count is read.
        MissedCallsController::instance().checkMissedCalls();
        const unsigned before = MissedCallsController::instance().missedCalls();
        // Without missed calls to begin with, a count of zero after opening the list would prove
        // nothing.
        ASSERT_GT(before, 0u);
        open(l.screen);
        auto *list = topAs<HistoryCallScreen>();
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(l.numbers, numbers(list->calls()));
        if (l.clearsMissed)
            EXPECT_EQ(0u, MissedCallsController::instance().missedCalls());
        else
            EXPECT_EQ(before, MissedCallsController::instance().missedCalls());
        ScreenStack::instance().goToRoot();
    }
    // The rows of the last round are still there; only 202 gets a name, which makes it the third
    // row, index 2, of the full list.
    sqlOn(kHistory, "UPDATE HistoryCalls SET name = 'Bob' WHERE number = '202';");
    open("History.AllCalls");
    auto *list = topAs<HistoryCallScreen>();
    EXPECT_EQ("204", list->rows()->row(0)->text().toStdString()) << "a nameless entry: the number";
    EXPECT_EQ("Bob / 202", list->rows()->row(2)->text().toStdString());
    // Listed by position: the second is the key sent as F2 for the search, the third the one sent
    // as F3 for the options.
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonHistorySearch", "buttonHistoryOptions", "buttonMakeCall"}),
              softkeys());
    screenshot("history-all-calls");
}

TEST_F(UiHistoryScreensTest, ListShowsTheNewestHundredAndTheSearchFindsOlderOnes)
{
    // 150 rows of the four kinds, as a history file holds them after a burst of calls.
    std::string rows = "BEGIN;";
    // Row i has number 5000 + i, type 1 + i % 4 and a time i minutes after the first, so 5149 is
    // the newest. One transaction around the inserts spares a commit for each row.
    for (int i = 0; i < 150; i++)
        rows += "INSERT INTO HistoryCalls (account, number, type, time_create) VALUES (0, '" + std::to_string(5000 + i) +
                "', " + std::to_string(1 + i % 4) + ", datetime('now', '-2 days', '+" + std::to_string(i) + " minutes'));";
    // All numbers have four digits, so the comparison picks 5000 to 5009 whether made as text or
    // as numbers.
    sqlOn(kHistory, rows + "UPDATE HistoryCalls SET name = 'Old Timer' WHERE number < '5010'; COMMIT;");
    open("History.MissedCalls");
    // Type 1 falls on i = 0, 4, ... 148, which makes 38 rows, below the list's limit of 100.
    ASSERT_EQ(38u, topAs<HistoryCallScreen>()->calls().size());
    key(Qt::Key_F2);  // search
    auto *search = topAs<HistorySearchContactScreen>();
    ASSERT_NE(nullptr, search);
    EXPECT_EQ(100, search->resultCount()) << "the newest 100 of every kind";
    EXPECT_EQ("5149", search->callsWidget()->calls().first().getNumber().toStdString());
    // Letters come from repeated presses: 666 is the third letter on 6, "o"; 555 the third on 5,
    // "l"; a single 3 is "d".
    digits("6665553");  // "Old"
    EXPECT_EQ(10, search->resultCount()) << "5000-5009, older than the newest 100, of every kind: "
                                         << search->searchWidget()->text().toStdString();
    // While the text field has the focus the keys serve typing; the options key appears only once
    // a result is highlighted.
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", ""}), softkeys());
    screenshot("history-search");
    key(Qt::Key_Down);
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonHistoryOptions", "buttonMakeCall"}), softkeys());
    // The highlighted result must also be the manager's current call, which other screens can read
    // without knowing the search.
    EXPECT_EQ(search->callsWidget()->currentCall().getId(), HistoryManager::instance().getCurrentCall().getId());
    ScreenStack::instance().goToRoot();
    open("History.AllCalls");
    // All 150 rows are of kinds the full list takes, so the 100 here is the limit at work.
    EXPECT_EQ(100u, topAs<HistoryCallScreen>()->calls().size());
}

TEST_F(UiHistoryScreensTest, DeletingTheOnlyEntryLeavesAnEmptyListThatCloses)
{
    calls({{{"missed", "201", "1"}}});
    open("History.AllCalls");
    option("History.Options.Delete");
    EXPECT_EQ("History.Options.Delete", top());
    key(Qt::Key_Escape);
    EXPECT_EQ("History.Options", top()) << "back: nothing deleted, the options stay";
    EXPECT_EQ(1u, typesLeft().size());
    // Leaves the options for the list, because option() begins by pressing F3 there.
    key(Qt::Key_Escape);
    option("History.Options.Delete");
    key(Qt::Key_Return);
    // Confirming closes the question and the options together, and the list stays open although it
    // is now empty.
    ASSERT_EQ("History.AllCalls", top());
    EXPECT_TRUE(typesLeft().empty());
    // With no entry to act on, only Back is left.
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", ""}), softkeys());
    screenshot("history-empty");

    // Back from the options onto a list that has become empty closes it too.
    calls({{{"dialed", "202", "1"}}});
    ScreenStack::instance().goToRoot();
    // The parent menu is opened first so that it lies under the list and can be seen once the list
    // closes.
    open("History");
    open("History.DialedCalls");
    key(Qt::Key_F3);
    // The row vanishes behind the open options, so the list finds out only when it is shown again.
    sqlOn(kHistory, "DELETE FROM HistoryCalls;");
    key(Qt::Key_Escape);
    EXPECT_EQ("History", top());
}

// Delete-all removes what the list the user came from shows, and its question says so.
TEST_F(UiHistoryScreensTest, DeleteAllRemovesOnlyTheKindOfTheListItCameFrom)
{
    const std::vector<std::array<std::string, 3>> rows{
        {"missed", "201", "1"}, {"dialed", "202", "1"}, {"answered", "203", "1"}, {"missed", "204", "1"}};
    // The expected rows are in the form and order of typesLeft(), with 1 for missed, 2 for dialled
    // and 3 for answered. The search itself shows every kind, so its two cases check that the kind
    // of the list beneath it still decides what goes.
    const struct {
        const char *what;
        const char *list;
        bool viaSearch;
        const char *question;
        std::vector<std::string> left;
    } cases[] = {
        {"missed list", "History.MissedCalls", false, "Delete all missed calls?", {"202:2", "203:3"}},
        {"search from missed", "History.MissedCalls", true, "Delete all missed calls?", {"202:2", "203:3"}},
        {"all list", "History.AllCalls", false, "Delete the whole history?", {}},
        {"search from all", "History.AllCalls", true, "Delete the whole history?", {}},
        {"dialled list", "History.DialedCalls", false, "Delete all dialled calls?", {"201:1", "203:3", "204:1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sqlOn(kHistory, "DELETE FROM HistoryCalls;");
        calls(rows);
        open(c.list);
        if (c.viaSearch) {
            key(Qt::Key_F2);
            ASSERT_EQ("History.Search", top());
            key(Qt::Key_Down);  // into the results: the options key
        }
        option("History.Options.DeleteAll");
        EXPECT_EQ(c.question, questionText());
        if (std::string(c.what) == "missed list")
            screenshot("history-delete-all-question");
        key(Qt::Key_Return);
        EXPECT_EQ(c.left, typesLeft());
        ScreenStack::instance().goToRoot();
    }
}

TEST_F(UiHistoryScreensTest, AddToContactsIsGreyedForAContactOfTheSameNameAndNumber)
{
    calls({{{"missed", "2001", "1"}}});
    sqlOn(kHistory, "UPDATE HistoryCalls SET name = 'Bob';");
    // Opens the options anew each time, so the row's state reflects the phonebook as it is at that
    // moment. If the options did not open, the loop ends at once and the answer is false.
    auto greyed = [&] {
        open("History.AllCalls");
        key(Qt::Key_F3);
        auto *options = topAs<HistoryOptsScreen>();
        bool out = false;
        for (int i = 0; options && i < options->fields()->count(); i++)
            if (options->fields()->fieldButton(i)->value() == "History.Options.AddToContacts")
                out = !options->fields()->fieldButton(i)->isEnabled();
        ScreenStack::instance().goToRoot();
        return out;
    };
    EXPECT_FALSE(greyed()) << "not in the book";
    sqlOn(kLocal, "INSERT INTO Contacts (name, number) VALUES ('Robert', '2001');");
    EXPECT_FALSE(greyed()) << "the number under another name";
    // The number is put in the second number column, so the match has to look beyond the first.
    // Robert's contact is still there and must not get in the way.
    sqlOn(kLocal, "INSERT INTO Contacts (name, number2) VALUES ('Bob', '2001');");
    EXPECT_TRUE(greyed());

    // The row opens the contact form filled from the entry.
    sqlOn(kLocal, "DELETE FROM Contacts;");
    // The book is empty at this point, so the one contact found at the end can only come from the
    // form.
    open("History.AllCalls");
    option("History.Options.AddToContacts");
    ASSERT_EQ("History.Options.AddToContacts", top());
    key(Qt::Key_Return);
    EXPECT_EQ("History.AllCalls", top()) << "the options closed on the form's answer";
    EXPECT_EQ(1u, PhoneBookManager::instance().getLocalPhoneBook()->searchContacts("2001", 0, 2).size());
}

TEST_F(UiHistoryScreensTest, CallKeysCallBackOnTheEntrysAccount)
{
    calls({{{"missed", "201", "1"}}, {{"answered", "202", "2"}}});
    // The current account differs from that of the newest entry, so the call shows which of the
    // two was used.
    AccountManager::instance().changeCurrentAccount(1);
    open("History.AllCalls");  // 202 on account 2 first
    // The result is dropped to discard calls made earlier: each reading returns only those made
    // since the last one, as the exact lists below rely on.
    madeCalls();
    handsetUp();
    EXPECT_EQ((std::vector<std::string>{"202@2"}), madeCalls()) << "the entry's account, not the current one";
    EXPECT_EQ(AudioMode::Handset, Audio::getInstance().getMode());
    ScreenStack::instance().goToRoot();
    endCalls();
    phone_test::writeFile(phone_test::rootPath("/proc/hook"), "1");

    open("History.AllCalls");
    // From 202 at the top down to 201, this time called with Return instead of the handset.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"201@1"}), madeCalls());
    ScreenStack::instance().goToRoot();
    endCalls();

    // The current account's key closes the list; another one does nothing here.
    AccountManager::instance().changeCurrentAccount(1);
    open("History.AllCalls");
    topScreen()->actionAccount(2);
    EXPECT_EQ("History.AllCalls", top());
    topScreen()->actionAccount(1);
    EXPECT_EQ("RootState", top());
}

TEST_F(UiHistoryScreensTest, DetailsShowTheEntry)
{
    calls({{{"answered", "203", "2"}}});
    // A fixed moment with single-digit hour, minute and second values or months shows the padding
    // in the text below.
    sqlOn(kHistory, "UPDATE HistoryCalls SET name = 'Carol', time_create = '2026-03-01 08:05:09';");
    open("History.AllCalls");
    option("History.Options.Info");
    auto *info = topAs<HistoryInfoScreen>();
    ASSERT_NE(nullptr, info);
    std::vector<std::string> rows;
    for (int i = 0; i < info->rows()->count(); i++)
        rows.push_back(qobject_cast<QLabel *>(info->rows()->field(i))->text().toStdString());
    // Fatal, because the checks that follow index into the rows.
    ASSERT_EQ(6u, rows.size());
    EXPECT_EQ("<b>Name:</b> Carol", rows[0]);
    EXPECT_EQ("<b>Number:</b> 203", rows[1]);
    // Stored year first, shown day first; only the moment is looked for, not the label around it.
    EXPECT_NE(std::string::npos, rows[2].find("01.03.2026 08:05:09")) << rows[2];
    EXPECT_NE(std::string::npos, rows[4].find(" 2")) << rows[4];
    // All six fit the body: the end reason is not left below a page of five.
    for (int i = 0; i < info->rows()->count(); i++)
        EXPECT_TRUE(info->rows()->field(i)->isVisible()) << "row " << i;
    EXPECT_FALSE(info->rows()->scrollBar()->isVisible());
    screenshot("history-details");
    key(Qt::Key_Escape);
    // The details lie on top of the options, so Back goes one step and not straight to the list.
    EXPECT_EQ("History.Options", top());
}

}  // namespace
