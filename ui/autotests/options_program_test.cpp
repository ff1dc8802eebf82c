// The options screens of the phonebook and the history driven by the `control` tool's keys:
// a row opened by its digit does what OK on it does, so a confirmed delete deletes and the
// contact form of a history entry is filled; phonebook.db and history.db are read back.
#include <gtest/gtest.h>

#include <string>

#include "UiProgram.h"
#include "UiTestSupport.h"

using namespace phone_test;
using ui_test::sqliteValue;
using ui_test::sqlOn;

namespace {

const char kPhonebook[] = "/mnt/nand/phone_data/phonebook/phonebook.db";
const char kHistory[] = "/mnt/nand/phone_data/call_history/history.db";

class UiOptionsProgramTest : public ui_test::UiProgramTest {
protected:
    void start()
    {
        startDaemon();
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
    }
    // A key; with a screen name, waits until that screen is entered or shown once more.
    void press(int key, char text, const std::string &screen = "")
    {
        auto arrivals = [&] {
            const std::string out = log();
            return countOf(out, "Enter to screen: " + screen + "\n") + countOf(out, "Show screen: " + screen + "\n");
        };
        const size_t seen = arrivals();
        ASSERT_TRUE(controlKey(6, key, text));
        if (!screen.empty())
            ASSERT_TRUE(waitFor([&] { return arrivals() > seen; }, 10000)) << log();
    }
    void digit(char d, const std::string &screen = "") { press(Qt::Key_0 + (d - '0'), d, screen); }
    static bool becomes(const char *file, const std::string &query, const std::string &value)
    {
        return waitFor([&] { return sqliteValue(file, query) == value; }, 5000);
    }
};

TEST_F(UiOptionsProgramTest, PhonebookDeletesChosenByDigitDelete)
{
    sqlOn(kPhonebook, "DELETE FROM Contacts; DELETE FROM Groups;"
                      "INSERT INTO Contacts (name, number) VALUES ('Anna', '201'), ('Boris', '202'), ('Clara', '203');");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F1, 0, "Menu"));
    ASSERT_NO_FATAL_FAILURE(digit('3', "Contacts"));
    ASSERT_NO_FATAL_FAILURE(digit('1', "LocalBook"));
    ASSERT_NO_FATAL_FAILURE(digit('1', "LocalBookContacts"));

    // Row 4, "Delete contact", answered Yes: the highlighted contact goes.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "LocalBook.ContactOptions"));
    ASSERT_NO_FATAL_FAILURE(digit('4', "LocalBook.Options.DeleteContact"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "LocalBookContacts"));
    EXPECT_TRUE(becomes(kPhonebook, "SELECT group_concat(name, ',') FROM (SELECT name FROM Contacts ORDER BY name);",
                        "Boris,Clara"))
        << sqliteValue(kPhonebook, "SELECT group_concat(name, ',') FROM Contacts;");

    // Row 6, "Delete all contacts", answered No keeps them; answered Yes empties the book.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "LocalBook.ContactOptions"));
    ASSERT_NO_FATAL_FAILURE(digit('6', "LocalBook.Options.DeleteAllContacts"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F1, 0, "LocalBook.ContactOptions"));
    ASSERT_NO_FATAL_FAILURE(digit('6', "LocalBook.Options.DeleteAllContacts"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "LocalBookContacts"));
    EXPECT_TRUE(becomes(kPhonebook, "SELECT COUNT(*) FROM Contacts;", "0"))
        << sqliteValue(kPhonebook, "SELECT group_concat(name, ',') FROM Contacts;");
    stopQuillon();
}

TEST_F(UiOptionsProgramTest, HistoryOptionsChosenByDigitActOnTheEntry)
{
    sqlOn(kPhonebook, "DELETE FROM Contacts; DELETE FROM Groups;");
    sqlOn(kHistory, "DELETE FROM HistoryCalls;"
                    "INSERT INTO HistoryCalls (account, number, name, direction, time_create, type) VALUES"
                    " (1, '301', 'Dora', 'incoming', '2026-01-01 10:00:00', 1),"
                    " (1, '302', 'Emil', 'outgoing', '2026-01-01 11:00:00', 2),"
                    " (1, '303', 'Fred', 'incoming', '2026-01-01 12:00:00', 3);");
    const std::string newest = sqliteValue(kHistory, "SELECT id FROM HistoryCalls WHERE number = '303';");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F1, 0, "Menu"));
    ASSERT_NO_FATAL_FAILURE(digit('2', "History"));
    ASSERT_NO_FATAL_FAILURE(digit('1', "History.AllCalls"));

    // Row 2, "Add to contacts": the form comes filled with the entry; OK stores it and
    // closes the options onto the list.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F3, 0, "History.Options"));
    ASSERT_NO_FATAL_FAILURE(digit('2', "History.Options.AddToContacts"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "History.AllCalls"));
    EXPECT_TRUE(becomes(kPhonebook, "SELECT name || ':' || number FROM Contacts;", "Fred:303"))
        << sqliteValue(kPhonebook, "SELECT COUNT(*) FROM Contacts;") << log();

    // Row 3, "Delete", answered Yes: the highlighted (newest) entry goes.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F3, 0, "History.Options"));
    ASSERT_NO_FATAL_FAILURE(digit('3', "History.Options.Delete"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "History.AllCalls"));
    EXPECT_TRUE(becomes(kHistory, "SELECT group_concat(number, ',') FROM (SELECT number FROM HistoryCalls ORDER BY id);",
                        "301,302"))
        << "entry " << newest << " stays";

    // Row 4, "Delete all", answered Yes: the history is empty.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F3, 0, "History.Options"));
    ASSERT_NO_FATAL_FAILURE(digit('4', "History.Options.DeleteAll"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "History.AllCalls"));
    EXPECT_TRUE(becomes(kHistory, "SELECT COUNT(*) FROM HistoryCalls;", "0"));
    stopQuillon();
}

}  // namespace
