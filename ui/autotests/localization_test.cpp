// The localisation table on files of the test's own: the English file of the run root made
// at first use, then switches to other files in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include "menumanager/menuconfig/Localization.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using phone_test::rootPath;
using phone_test::writeFile;

namespace {

const char kEnglish[] = "/etc/quillon/loc_eng.yaml";

// Gives back the full path under the run root, so a call can stand inside reload(). A second call
// with the same name replaces the file's text.
std::string write(const std::string &name, const std::string &text)
{
    const std::string path = rootPath("/tmp/" + name);
    writeFile(path, text);
    return path;
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    // The search goes on one character after the last match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

class UiLocalizationTest : public ::testing::Test {
protected:
    // The English table of every case; the first case makes it.
    static void SetUpTestSuite()
    {
        phone_test::RunRoot::shared().make("/etc/quillon");
        writeFile(rootPath(kEnglish), english());
    }
    static const char *english()
    {
        // Menu stands twice on purpose. The first load keeps "Menu", while a reload of the same
        // text ends with "Menu again".
        return "Menu: Menu\nBack: Back\nallContacts: All contacts\nonlyEnglish: Only English\n"
               "first: first\nsecond: second\nthird: third\nMenu: Menu again\n";
    }
    // The table is one object for the whole process, so each case hands it back in English. After
    // this reload loc.Menu reads "Menu again", which is why no later case expects "Menu" before a
    // switch.
    void TearDown() override { Localization::instance().reload(write("en.yaml", english())); }
    phone_test::LogCapture m_log{"ui-localization.log"};
};

TEST_F(UiLocalizationTest, FirstUseReadsTheEnglishFileAndTriesAgainAfterAFailure)
{
    const std::string path = rootPath(kEnglish);
    // The failures below can be seen only while no table has been made, so nothing in the process
    // may have called instance() with success before this case.
    unlink(path.c_str());
    EXPECT_THROW(Localization::instance(), YAML::Exception);
    EXPECT_NE(std::string::npos, m_log.take().find(path)) << "the line names the file";

    writeFile(path, "Menu: [unclosed\n");
    EXPECT_THROW(Localization::instance(), YAML::Exception);
    EXPECT_NE(std::string::npos, m_log.take().find(path));

    writeFile(path, english());
    Localization &table = Localization::instance();
    const std::string log = m_log.take();
    EXPECT_EQ(1u, count(log, "Key(Menu) already exists. Old value: Menu, new value: Menu again. Ignore add")) << log;
    ASSERT_NE(nullptr, table.value("loc.Menu"));
    EXPECT_EQ("Menu", *table.value("loc.Menu")) << "the first text of a repeated key stays";
    EXPECT_EQ(&table, &Localization::instance());
}

TEST_F(UiLocalizationTest, LookupDropsFourCharactersUnread)
{
    Localization &table = Localization::instance();
    m_log.take();
    const std::string *all = table.value("loc.allContacts");
    ASSERT_NE(nullptr, all);
    EXPECT_EQ("All contacts", *all);
    // The same pointer comes back for another prefix, because only what follows the first four
    // characters is looked up.
    EXPECT_EQ(all, table.value("xyz.allContacts"));
    for (const char *shortKey : {"loc.", "", "loc", "abcd"})
        EXPECT_EQ(nullptr, table.value(shortKey)) << shortKey;
    EXPECT_EQ("", m_log.take()) << "short keys are silent";

    EXPECT_EQ(nullptr, table.value("loc.noSuchKey"));
    EXPECT_EQ("fallback", table.text("loc.noSuchKey", "fallback"));
    EXPECT_EQ("All contacts", table.text("loc.allContacts", "fallback"));
    // One line comes from value() and one from text() with the missing key; the lookup that
    // succeeds adds none.
    EXPECT_EQ(2u, count(m_log.take(), "Value not found: noSuchKey\n"));
}

TEST_F(UiLocalizationTest, SwitchRewritesTextsInPlace)
{
    Localization &table = Localization::instance();
    const std::string *menu = table.value("loc.Menu");
    const std::string *only = table.value("loc.onlyEnglish");
    const std::string *third = table.value("loc.third");
    // The three pointers are read again after the switch, so a missing key has to end the case
    // here.
    ASSERT_TRUE(menu && only && third);
    m_log.take();

    // An extra key in the middle: both lines, and the keys after it are still translated.
    ASSERT_TRUE(table.reload(write("ru.yaml", "Menu: Меню\nfirst: первый\nextra: лишний\nsecond: второй\nthird: третий\n")));
    const std::string log = m_log.take();
    EXPECT_EQ(1u, count(log, "Error In Loc File:")) << log;
    EXPECT_EQ(1u, count(log, "Key extra not found")) << log;
    EXPECT_EQ("Меню", *menu) << "a pointer taken before the switch shows the new text";
    EXPECT_EQ(menu, table.value("loc.Menu"));
    EXPECT_EQ("Only English", *only) << "a key only the English file has stays English";
    EXPECT_EQ("третий", *third);
    EXPECT_EQ("второй", *table.value("loc.second"));
    EXPECT_EQ(nullptr, table.value("loc.extra")) << "the set of keys stays the English one";

    ASSERT_TRUE(table.reload(write("en.yaml", english())));
    EXPECT_EQ("Menu again", *menu) << "a reload overwrites; only the first load keeps the first";
}

TEST_F(UiLocalizationTest, FailedSwitchKeepsTheLanguage)
{
    Localization &table = Localization::instance();
    // The start is Russian, so a fall back to English would show in Menu. This file has no Back,
    // which therefore still reads "Back" below.
    ASSERT_TRUE(table.reload(write("ru.yaml", "Menu: Меню\n")));
    const std::string *menu = table.value("loc.Menu");
    m_log.take();

    // In nested.yaml a good Back comes before the bad Menu. Applying entries one by one would
    // leave "Назад" in the table before the fault is met, so the file has to be checked as a whole
    // first.
    const struct {
        const char *what;
        std::string path;
    } faults[] = {
        {"missing file", rootPath("/tmp/absent.yaml")},
        {"not YAML", write("broken.yaml", "Menu: [unclosed\n")},
        {"a value that is no text", write("nested.yaml", "Back: Назад\nMenu:\n  - a\n  - b\n")},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.what);
        EXPECT_FALSE(table.reload(f.path));
        // take() returns what was logged since the last take, so a round can't pass on the line of
        // the round before.
        EXPECT_NE(std::string::npos, m_log.take().find(f.path)) << "the error line names the file";
        EXPECT_EQ("Меню", *menu);
        EXPECT_EQ("Back", *table.value("loc.Back")) << "nothing of a broken file is applied";
    }
}

}  // namespace
