// The remote phonebook and time updates of Pellam as a program: the phonebook from lighttpd
// converted by the ravel stand-in and answered with 138 to this process (the UI program);
// the clock set through the ntpdate and date stand-ins (nothing is sent to the servers
// named, no clock changes) and the NTP table of monitoring.db.
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PellamProgram.h"
#include "testing/FileServers.h"
#include "testing/ParleyFrames.h"

using namespace phone_test;
using pellam_test::monitoringSql;
using pellam_test::monitoringValue;
using pellam_test::takeRecorded;

namespace {

// Section names as the configuration spells them. The start text adds a property and a value on
// the same line, while configure takes the three as separate fields.
const char kBook[] = "config.System.Autoprovision.PhoneBook.Remote";
const char kFormat[] = "config.UserInterface.PhoneBook.Remote.Common";
const char kCsv[] = "config.UserInterface.PhoneBook.Remote.CSV";
const char kNtp[] = "config.System.Time.NTP";
const char kIp[] = "config.Network.IPSettings.Common";

// The result byte of the next 138 that reaches this process; nullopt when none comes.
std::optional<int> nextAnswer()
{
    // Frames from other senders or with another first byte do not match, so unrelated traffic on
    // the bus is not mistaken for an answer.
    auto frame = nextParleyFrame(
        [](const BusFrame &f) { return f.src == MODULE_PELLAM && !f.payload.empty() && f.payload[0] == 138; }, 10000);
    // A frame of one byte has no result. It is treated like no answer at all, because payload[1]
    // would lie past its end.
    if (!frame || frame->payload.size() < 2)
        return std::nullopt;
    return frame->payload[1];
}

std::string contacts()
{
    sqlite3 *db = nullptr;
    std::string names;
    // A book that cannot be opened or has no Contacts table gives "", the same as an empty one.
    // Otherwise the rows come in id order as "name=number", each with a blank after it, the last
    // one included.
    if (sqlite3_open(rootPath("/var/lib/databases/remotebook.db").c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_exec(
            db, "SELECT name, number FROM Contacts ORDER BY id;",
            [](void *out, int, char **values, char **) {
                *static_cast<std::string *>(out) += std::string(values[0]) + "=" + values[1] + " ";
                // Zero lets sqlite3_exec go on to the next row; any other value would end the
                // query after the first contact.
                return 0;
            },
            &names, nullptr);
    }
    // Closed even when opening failed, since SQLite usually hands out a handle in that case too;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return names;
}

// Each test gets a web server and a running program of its own. The server is up before the
// program starts, and a test body begins only once the program has reported its timetable.
class PellamBookTest : public pellam_test::PellamProgram {
protected:
    void SetUp() override
    {
        PellamProgram::SetUp();
        m_http = std::make_unique<HttpServer>(rootPath("/srv/http"));
        ASSERT_EQ("", m_http->start("phone", "secret"));
        // A timetable that never fires: only 137 updates the phonebook.
        start("config.System.Autoprovision.Common Priority Config\n" + std::string(kBook) + " Enable true\n" +
              kBook + " Mode Timetable\n" + kBook + " Day Sun\n" + kBook + " Time 99:99\n" + kFormat +
              " InputFileFormat XML\n" + kCsv + " Delimiter ,\n" + kCsv + " HeaderExist false\n");
        // The program must have taken up the phonebook settings before a test sends 137, or the
        // request could arrive too early.
        ASSERT_TRUE(seen("[Remotebook] Update has been started. Timetable"));
    }
    std::string http(const std::string &path) const { return serverUrl("http", *m_http, path); }

    std::unique_ptr<HttpServer> m_http;
};

TEST_F(PellamBookTest, ConvertedByFormatAndAnsweredToTheUiProgram)
{
    // The local copy is named after the format that was decided on, not after the name in the
    // address: "phonebook" with the csv setting becomes remotebook.csv.
    const std::string csv = rootPath("/tmp/pellam/remotebook.csv"), xml = rootPath("/tmp/pellam/remotebook.xml");
    // The converter writes beside the database, which only a whole conversion replaces.
    const std::string db = rootPath("/var/lib/databases/remotebook.db.new");
    m_http->putFile("book.CSV", "Name;Number\nAnn;100\n");
    m_http->putFile("phonebook", "Bob,200\n");
    m_http->putFile("book.json", "{}");
    m_http->putFile("book.xml", "<book/>");
    m_http->putFile("other.xml", "<other/>");
    m_http->putFile("good.csv", "Ann,100\nBob,200\nCid,300\n");
    const std::string junk = pellam_test::junkBytes(5000);
    m_http->putFile("junk.csv", junk);
    m_http->putFile("semicolons.csv", "Dan;400\nEve;500\n");
    m_http->putFile("words.csv", "Dan,400\nEve,call me\n");
    // One byte past the bound of 8388608 that the expected log line names.
    m_http->putFile("huge.csv", std::string(8 * 1024 * 1024 + 1, '1'));
    // In the form contacts() returns, including the blank at the end.
    const std::string good = "Ann=100 Bob=200 Cid=300 ";
    const std::string kept = "the current one is kept";

    // The rows depend on their order. "The same file again" needs the earlier success with
    // phonebook, the second book.xml shows that a failed conversion does not count as already
    // updated, and the rows after "a good book" must leave that book in place. The answer is 1 for
    // a converted book, 2 for nothing new and 0 for a failure. A ravelStatus of 0 forces nothing:
    // the converter may still refuse the content by itself, as it does with the random bytes.
    struct Case {
        const char *label;
        std::string url, format, delimiter, header;
        int ravelStatus;
        std::string ravel;           // the converter's arguments ("" not run)
        std::optional<int> answer;   // 138's result (nullopt: no answer)
        std::string line;
        std::string book = "";       // the contacts afterwards ("" not looked at)
        std::string reason = "";     // the converter's refusal
    } const cases[] = {
        {".CSV with the XML setting", http("book.CSV"), "XML", ";", "true", 0,
         "[\"-s\", \";\", \"-H\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 1, ""},
        {"no extension, csv setting", http("phonebook"), "csv", ",", "false", 0,
         "[\"-s\", \",\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 1, ""},
        {"unknown format: no answer", http("book.json"), "JSON", ",", "false", 0, "", std::nullopt,
         "Unknown file format json"},
        {"the same file again", http("phonebook"), "csv", ",", "false", 0, "", 2,
         "There is no new remotebook to update"},
        {"conversion fails", http("book.xml"), "XML", ",", "false", 1,
         "[\"-i\", \"" + xml + "\", \"-o\", \"" + db + "\"]\n", 0,
         "Not converted /tmp/pellam/remotebook.xml to /var/lib/databases/remotebook.db"},
        {"the same file after a failed conversion", http("book.xml"), "XML", ",", "false", 0,
         "[\"-i\", \"" + xml + "\", \"-o\", \"" + db + "\"]\n", 1, ""},
        {"download fails", "http://127.0.0.1:1/other.xml", "XML", ",", "false", 0, "", 0,
         "Error download file: http://127.0.0.1:1/other.xml"},
        {"a new file", http("other.xml"), "XML", ",", "false", 0,
         "[\"-i\", \"" + xml + "\", \"-o\", \"" + db + "\"]\n", 1, ""},
        {"a good book", http("good.csv"), "CSV", ",", "false", 0,
         "[\"-s\", \",\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 1, "", good},
        {"random bytes: the book is kept", http("junk.csv"), "CSV", ",", "false", 0,
         "[\"-s\", \",\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 0,
         "the phonebook of " + http("junk.csv") + " was refused (ravel exit status 1), " + kept, good,
         "refused: not a text file"},
        {"no line holds the delimiter", http("semicolons.csv"), "CSV", ",", "false", 0,
         "[\"-s\", \",\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 0,
         "the phonebook of " + http("semicolons.csv") + " was refused", good, "no line holds the delimiter ','"},
        {"a number column without a number", http("words.csv"), "CSV", ",", "false", 0,
         "[\"-s\", \",\", \"-i\", \"" + csv + "\", \"-o\", \"" + db + "\"]\n", 0,
         "the phonebook of " + http("words.csv") + " was refused", good,
         "line 2 has no number in its number column"},
        {"past the size bound: not converted", http("huge.csv"), "CSV", ",", "false", 0, "", 0,
         "Download of " + http("huge.csv") + " stopped and removed: larger than 8388608 bytes", good},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        takeRecorded("ravel");
        // A forced exit status left by the row before would also fail this one.
        std::remove(rootPath("/tmp/ravel.exit").c_str());
        if (c.ravelStatus != 0)
            writeFile(rootPath("/tmp/ravel.exit"), std::to_string(c.ravelStatus) + "\n");
        configure({{kBook, "URL", c.url},
                   {kFormat, "InputFileFormat", c.format},
                   {kCsv, "Delimiter", c.delimiter},
                   {kCsv, "HeaderExist", c.header}});
        // Marked after configure, so only what the program prints during the update is searched.
        const size_t mark = m_pellam.output().size();
        updateBy("Remotebook", [&] { sendAsUi({137}); });
        const std::string out = outputSince(mark);
        // The whole argument list is compared. "-s" with the delimiter is passed for CSV only,
        // "-H" only when HeaderExist is true, and the output is the .new file, so a failed run
        // cannot damage the book in use. An empty expectation means the converter was not started.
        EXPECT_EQ(c.ravel, takeRecorded("ravel")) << out;
        // Answers come in order: one missing or too many shows in the next case.
        if (c.answer) {
            EXPECT_EQ(c.answer, nextAnswer()) << out;
        }
        if (!c.line.empty()) {
            EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        }
        if (std::string(c.label) == "no extension, csv setting") {
            EXPECT_EQ("Bob=200 ", contacts());
        }
        // Looked at for answers 1 and 2 only; after a failure this test makes no demand on the
        // local copy.
        if (c.answer && *c.answer != 0) {
            EXPECT_FALSE(fileExists(csv) || fileExists(xml)) << "the local copy is removed";
        }
        if (!c.book.empty()) {
            EXPECT_EQ(c.book, contacts());
        }
        if (!c.reason.empty()) {
            EXPECT_NE(std::string::npos, out.find(c.reason)) << out;
        }
        // Holds for all rows: a successful conversion has taken the place of the database, and a
        // refused one has been deleted.
        EXPECT_FALSE(fileExists(db)) << "no conversion is left beside the database";
    }
}

class PellamTimeTest : public pellam_test::PellamProgram {
protected:
    void SetUp() override
    {
        PellamProgram::SetUp();
        start("config.Network.IPSettings.Common Mode DHCP\n"
              "config.System.Time.Common Mode NTP\n" +
              std::string(kNtp) + " Period 3600\n" + kNtp + " Priority Config\n" + kNtp + " Server\n");
        // The program makes an NTP update at start. Waiting for its end keeps its output and its
        // recorded commands out of the first row.
        ASSERT_TRUE(seen(finished("NTP")));
    }
};

TEST_F(PellamTimeTest, ClockSetInTheOrderOfPriorityAndAddressMode)
{
    // Asking stops at the first server that answers, so the ntpdate list ends there, while the
    // table names the servers of both lists, even one that was refused. An offset is expected only
    // where a DHCP server set the clock and option 2 is a multiple of 900 seconds: 3600 is four
    // quarter hours, 100 is none. Under configuration order 3600 is not applied, although a DHCP
    // server answered.
    struct Case {
        const char *label;
        std::string ipMode, priority, server, option42, option2;
        std::string failing;                 // ntpdate.status
        std::vector<std::string> ntpdate;    // servers asked, in order
        std::string table;                   // NTPServers afterwards
        std::optional<long> offset;          // date -s @(now + offset) recorded
        std::string line;
    } const cases[] = {
        {"static address with DHCP priority: the configuration only", "Static", "DHCP", "ntp.config",
         "10.0.0.1", "3600", "ntp.config 1\n", {"ntp.config"}, "ntp.config,10.0.0.1", std::nullopt,
         "Time don't set from config: ntp.config, 1"},
        {"DHCP order, the first server fails, a valid offset", "DHCP", "DHCP", "", "10.0.0.1,10.0.0.2", "3600",
         "10.0.0.1 1\n", {"10.0.0.1", "10.0.0.2"}, "10.0.0.1,10.0.0.2", 3600,
         "Time set from DHCP option: 10.0.0.2"},
        {"DHCP order, an offset that is no number", "DHCP", "DHCP", "", "10.0.0.1", "abc", "", {"10.0.0.1"},
         "10.0.0.1", std::nullopt, "Time offset isn't valid: abc"},
        {"DHCP order, an offset off the quarter hours", "DHCP", "DHCP", "ntp.config", "10.0.0.1", "100", "",
         {"10.0.0.1"}, "10.0.0.1,ntp.config", std::nullopt, "Time offset isn't valid: 100"},
        {"configuration order, DHCP after it", "DHCP", "Config", "ntp.config", "10.0.0.2", "3600",
         "ntp.config 1\n", {"ntp.config", "10.0.0.2"}, "ntp.config,10.0.0.2", std::nullopt,
         "[NTP] Trying to update using the DHCP"},
        {"an option-like server is refused", "DHCP", "DHCP", "", "-q,10.0.0.2", "", "", {"10.0.0.2"},
         "-q,10.0.0.2", std::nullopt, "NTP server refused: -q"},
        {"both lists empty", "DHCP", "Config", "", "", "", "", {}, "untouched", std::nullopt, "List servers empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        takeRecorded("ntpdate");
        takeRecorded("date");
        // Written for each row, even when empty, so that a server which failed in the row before
        // can answer again.
        writeFile(rootPath("/tmp/ntpdate.status"), c.failing);
        // The word "untouched" is a marker: if it is still there afterwards, the program did not
        // write the table, as expected when both lists are empty. The options must be in place
        // before configure, which may start the update at once.
        monitoringSql("UPDATE NTP SET NTPServers = 'untouched'; DELETE FROM DHCPOptions;"
                      "INSERT INTO DHCPOptions (optId, Value) VALUES (42, '" + c.option42 + "'), (2, '" + c.option2 +
                      "');");
        const long before = std::time(nullptr);
        const size_t mark = m_pellam.output().size();
        updateBy("NTP", [&] {
            // The address mode first: the NTP section, when it changes, starts the update.
            auto sent = configure({{kIp, "Mode", c.ipMode},
                                   {kNtp, "Priority", c.priority},
                                   {kNtp, "Server", c.server}});
            // An unchanged NTP section is not sent and starts nothing. The third row, for example,
            // has the same mode, priority and server as the second, so the network message has to
            // start the update instead. Sending it in addition to a changed section could cause a
            // second update and double the recorded runs.
            if (std::find(sent.begin(), sent.end(), kNtp) == sent.end())
                sendAsNetwork({142, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        });
        const long after = std::time(nullptr);
        const std::string out = outputSince(mark);

        std::string expected;
        for (const auto &server : c.ntpdate)
            expected += "[\"-b\", \"" + server + "\"]\n";
        // One line per server in the order asked. Comparing the whole text also shows that no
        // server was asked after the first success.
        EXPECT_EQ(expected, takeRecorded("ntpdate")) << out;
        EXPECT_EQ(c.table, monitoringValue("SELECT NTPServers FROM NTP;"));
        const std::string date = takeRecorded("date");
        // The exact second is unknown, so the time set must lie between the two readings taken
        // around the update, each moved by the offset. With readings of 1000 and 1003 and an
        // offset of 3600, anything from 4600 to 4603 passes.
        if (c.offset) {
            const std::string head = "[\"-s\", \"@";
            // Fatal, because the number is cut out right behind this prefix and std::stol throws
            // where it finds no digits. It stops by itself at the closing quote.
            ASSERT_EQ(0u, date.find(head)) << date;
            const long at = std::stol(date.substr(head.size()));
            EXPECT_LE(before + *c.offset, at);
            EXPECT_GE(after + *c.offset, at);
        } else {
            // Without a valid offset from DHCP the date command must not run at all; ntpdate alone
            // has set the clock, or nothing has.
            EXPECT_EQ("", date);
        }
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
    }
}

}  // namespace
