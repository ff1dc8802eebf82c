// The name a call shows from the configured sources (the local and remote phonebooks, the
// SIP display name), and the calls manager's look-ups of a call's history row.
#include <gtest/gtest.h>


#include "UiTestSupport.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "phonebook/PhoneBookManager.h"

using namespace phone_test;

namespace {

const char kNames[] = "config.UserInterface.Display.CustomerNames";
const char kRemoteNode[] = "config.System.Autoprovision.PhoneBook.Remote";

// An incoming call as the cache holds it.
CallEntity call(const QString &number, const QString &sipName)
{
    // The tests vary just the number and the SIP name. The other fields stay fixed, so a different
    // answer can come from those two alone.
    return CallEntity(7, "ringing", sipName, "", number, 1, 1, 0, false, "", QDateTime());
}

class UiCallerNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
    }
    void SetUp() override
    {
        // The rows are replaced before each test. The second number holds "_", which SQL LIKE
        // takes as any one character: a look-up by LIKE without escaping would give Ann's name to
        // 110 as well as to 1_0.
        ui_test::sqlOn("/mnt/nand/phone_data/phonebook/phonebook.db",
            "DELETE FROM Contacts; INSERT INTO Contacts (name, number, number2) VALUES ('Local Ann', '100', '1_0');");
        ui_test::sqlOn("/var/lib/databases/remotebook.db",
            "DELETE FROM Contacts; INSERT INTO Contacts (name, number) VALUES ('Remote Bob', '200');");
    }

    static void order(const std::vector<std::string> &sources)
    {
        // Four slots are written whatever the length of the list, the unused ones with "". The
        // settings outlive a table row, so a two-source order that left slots 3 and 4 alone could
        // pick up sources from an earlier one.
        for (size_t i = 0; i < 4; i++)
            RConfiguration::instance().setValue(kNames, "CustomerNamesOrder" + std::to_string(i + 1),
                                                i < sources.size() ? sources[i] : "");
    }

    CallsManager &calls = CallsManager::getInstance();
};

TEST_F(UiCallerNamesTest, SourcesInTheirConfiguredOrder)
{
    // The URL stays set for the whole table, so the rows with the remote book differ by its Enable
    // setting and not by a missing address.
    RConfiguration::instance().setValue(kRemoteNode, "URL", "http://127.0.0.1/book.xml");
    struct Row {
        std::vector<std::string> order;
        const char *remoteEnable;
        const char *number;
        const char *sipName;
        const char *expected;
    };
    // The first source with a name wins and a source without one passes the call on. Number 200
    // gives "Remote Bob" while the remote book is enabled and falls through to "Sip Bob" when it
    // is not. With no source configured the SIP name is not used either.
    const std::vector<Row> rows = {
        {{"LocalBook", "SIPDisplayName"}, "false", "100", "Sip Ann", "Local Ann"},
        {{"LocalBook", "SIPDisplayName"}, "false", "1_0", "", "Local Ann"},  // the second number
        {{"LocalBook", "SIPDisplayName"}, "false", "110", "Sip X", "Sip X"}, // "_" is no wildcard
        {{"LocalBook", "SIPDisplayName"}, "false", "555", "", ""},
        {{"SIPDisplayName", "LocalBook"}, "false", "100", "Sip Ann", "Sip Ann"},
        {{"RemoteBook", "SIPDisplayName"}, "true", "200", "Sip Bob", "Remote Bob"},
        {{"RemoteBook", "SIPDisplayName"}, "false", "200", "Sip Bob", "Sip Bob"},
        {{"RemoteBook", "LocalBook"}, "true", "100", "", "Local Ann"},
        {{}, "true", "100", "Sip Ann", ""},
        {{"LocalBook", "SIPDisplayName"}, "true", "", "Sip", ""},  // no number, no name
    };
    for (const Row &r : rows) {
        order(r.order);
        RConfiguration::instance().setValue(kRemoteNode, "Enable", r.remoteEnable);
        EXPECT_EQ(r.expected, calls.getContactName(call(r.number, r.sipName)).toStdString())
            << (r.order.empty() ? "" : r.order[0]) << " remote " << r.remoteEnable << " number " << r.number;
    }
}

TEST_F(UiCallerNamesTest, HistoryRowLookUps)
{
    ui_test::sqlOn("/mnt/nand/phone_data/call_history/history.db",
        "DELETE FROM HistoryCalls;"
        "INSERT INTO HistoryCalls (id, name, number, reason, extended_reason) VALUES "
        "(41, 'Busy Bee', '486', 3, '486: Busy Here'), (42, '', '300', 1, ''), (43, '', '1', 1, 'x86: odd');");
    // The code is read from the front of extended_reason, "486: Busy Here" giving 486. Row 41 has
    // 486 as its number too, but rows 42 and 43, with numbers 300 and 1, give 0, which rules the
    // number column out.
    EXPECT_EQ(486, CallsManager::getHistoryCallSipCode(41));
    EXPECT_EQ("Busy Bee", CallsManager::getHistoryCallName(41).toStdString());
    EXPECT_EQ("486", CallsManager::getHistoryCallNumber(41).toStdString());
    EXPECT_EQ(3, CallsManager::getHistoryCallReason(41));
    EXPECT_EQ("486: Busy Here", CallsManager::getHistoryCallExtendedReason(41).toStdString());
    EXPECT_EQ(0, CallsManager::getHistoryCallSipCode(42)) << "an empty reason";
    EXPECT_EQ(0, CallsManager::getHistoryCallSipCode(43)) << "not a number";

    // No row has id 99. The reason then answers -1, while the SIP code answers 0, the same as for
    // a row whose text holds no code.
    EXPECT_EQ(-1, CallsManager::getHistoryCallReason(99));
    EXPECT_EQ(0, CallsManager::getHistoryCallSipCode(99));
    EXPECT_TRUE(CallsManager::getHistoryCallName(99).isEmpty());
    EXPECT_TRUE(CallsManager::getHistoryCallNumber(99).isEmpty());
    EXPECT_TRUE(CallsManager::getHistoryCallExtendedReason(99).isEmpty());
}

}  // namespace
