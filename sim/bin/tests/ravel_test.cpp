// The phonebook converter's stand-in alone: a large CSV book converted in seconds, fields as
// CSV quotes them, and the refusals that leave the database as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

using namespace phone_test;

class RavelStandIn : public ::testing::Test {
protected:
    RavelStandIn() : m_root("ravel", {"/tmp"}) {}

    // Runs the stand-in on text; its exit code (-1: not ended within limitMs), its standard
    // error in m_err.
    int ravel(const std::string &text, const std::vector<std::string> &options, int limitMs = 30000)
    {
        writeFile(m_root.path("/book.csv"), text);
        std::vector<std::string> argv{sourcePath("sim/bin/ravel")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-i", m_root.path("/book.csv"), "-o", db()});
        ChildProcess tool;
        const std::string err = m_root.path("/ravel.err");
        writeFile(err, "");
        if (!tool.start(argv, m_root.path("/ravel.out"), {"PHONE_ROOT=" + m_root.path()}, err))
            return -2;
        const int code = tool.exitCode(limitMs);
        m_err = readFile(err);
        return code;
    }
    std::string db() const { return m_root.path("/remotebook.db"); }
    // The rows of the query, as the sqlite3 shell prints them.
    std::string query(const std::string &sql)
    {
        ChildProcess shell;
        const std::string out = m_root.path("/query.out");
        writeFile(out, "");
        if (!shell.start({"sqlite3", db(), sql}, out) || shell.exitCode(10000) != 0)
            return "no query: " + readFile(out);
        return readFile(out);
    }

    RunRoot m_root;
    std::string m_err;
};

TEST_F(RavelStandIn, FiveThousandContactsInSecondsWithTheirFieldsAsCsvQuotesThem)
{
    std::string book = "Name;Number\r\n"
                       "\"Lee; Ann\";\"100\"\r\n"
                       "\"Say \"\"hi\"\"\";200;a third field\r\n"
                       "\r\n"
                       "\"Two\nlines\";+7 (300)\n"
                       "Caf\xe9;400\n";
    for (int i = 4; i < 5000; i++)
        book += "Contact " + std::to_string(i) + ";" + std::to_string(20000 + i) + "\n";
    // The bash loop it replaces took minutes for this book.
    ASSERT_EQ(0, ravel(book, {"-s", ";", "-H"}, 30000)) << m_err;
    EXPECT_EQ("", m_err);
    EXPECT_EQ("5000\n", query("SELECT count(*) FROM Contacts;"));
    EXPECT_EQ("Lee; Ann|100\nSay \"hi\"|200\nTwo\nlines|+7 (300)\nCaf\xe9|400\nContact 4|20004\n",
              query("SELECT name, number FROM Contacts ORDER BY id LIMIT 5;"));
    EXPECT_EQ("5000|Contact 4999|24999|||0\n", query("SELECT * FROM Contacts ORDER BY id DESC LIMIT 1;"));

    // A delimiter of several characters, inside a quoted field too; the last line without an
    // end. The new book replaces the old one whole.
    ASSERT_EQ(0, ravel("Ann::100\n\"Bob::Lee\"::200", {"-s", "::"})) << m_err;
    EXPECT_EQ("Ann|100\nBob::Lee|200\n", query("SELECT name, number FROM Contacts ORDER BY id;"));
}

TEST_F(RavelStandIn, WhatIsNoBookIsRefusedAndTheDatabaseStaysAsItWas)
{
    ASSERT_EQ(0, ravel("Ann,100\n", {"-s", ","})) << m_err;
    const std::string before = readFile(db());
    const struct {
        const char *what;
        std::string text;
        std::vector<std::string> options;
        const char *reason;
    } cases[] = {
        {"a control character", "Ann,100\nBob,200\x01\n", {"-s", ","}, "not a text file"},
        {"a NUL in an XML file", std::string("<book>\0</book>", 14), {}, "not a text file"},
        {"no line holds the delimiter", "Ann;100\nBob;200\n", {"-s", ","}, "no line holds the delimiter ','"},
        {"a number column without a digit", "Ann,100\n\nBob,call me\n", {"-s", ","},
         "line 3 has no number in its number column"},
        {"a line of one field", "Ann,100\nBob\n", {"-s", ","}, "line 2 has no number in its number column"},
        {"the header's line is counted", "Name,Number\nAnn,\n", {"-s", ",", "-H"},
         "line 2 has no number in its number column"},
        {"a quoted delimiter is no delimiter", "\"Ann,100\"\n", {"-s", ","},
         "line 1 has no number in its number column"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1, ravel(c.text, c.options));
        EXPECT_NE(std::string::npos, m_err.find("refused: " + std::string(c.reason))) << m_err;
        EXPECT_TRUE(before == readFile(db())) << "the database was written";
    }
}

}  // namespace
