// The menu description's reader on small documents: one table of documents with the error
// text they end in or the model facts they give.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "UiTestSupport.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/parser/ParserExeception.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace MenuConfig;
using phone_test::rootPath;

namespace {

const char kTree[] = "screensTree:\n  Home:\n";
// buttonMenu and buttonBack are the names that the bottoms in the cases refer to. A case that
// needs another button appends its entry to this text with the same two-space indent, so that it
// continues the buttons mapping.
const char kButtons[] = "buttons:\n"
                        "  buttonMenu:\n    type: _goto\n    label: loc.Menu\n    screen: Home\n"
                        "  buttonBack:\n    type: back\n    label: loc.Back\n";
const char kScreens[] = "screens:\n"
                        "  Home:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n";
// The icon position 10, 12 and the F1 default button are read back in
// ExpansionsNumberRowsAndChildren, so those checks change along with this text.
const char kRoot[] = "root:\n  typeScreen: root\n  icons:\n"
                     "    account:\n      file: /var/images/account.svg\n      position:\n        x: 10\n        y: 12\n"
                     "  bottom:\n    buttons: [buttonMenu]\n    defaultState:\n      F1: buttonMenu\n";

// Field order matters, because some cases fill this aggregate by position as tree, buttons,
// screens, root. text() puts nothing between the blocks, so a block has to end in a newline or the
// next top-level key would run into its last line.
struct Document {
    std::string tree = kTree;
    std::string buttons = kButtons;
    std::string screens = kScreens;
    std::string root = kRoot;
    std::string text() const { return tree + buttons + screens + root; }
};

// The given text replaces the whole tree block and must bring its own screensTree key. A longer
// tree pushes the later blocks down, which matters to a case that expects a fault in them.
Document withTree(const std::string &tree)
{
    Document d;
    d.tree = tree;
    return d;
}
// The whole buttons block is replaced, unlike the screens, which are appended. A caller that wants
// to keep the two default buttons puts kButtons in front of its own entries.
Document withButtons(const std::string &buttons)
{
    Document d;
    d.buttons = buttons;
    return d;
}
// Extra screens after Home.
Document withScreens(const std::string &screens)
{
    Document d;
    d.screens += screens;
    return d;
}

// The counter gives each document its own path for the life of the process, so a position found in
// an error text can be tied to the document of that case. The path is returned because the error
// text repeats it.
std::string write(const std::string &text)
{
    static int count = 0;
    const std::string path = rootPath("/tmp/menu-" + std::to_string(++count) + ".yaml");
    phone_test::writeFile(path, text);
    return path;
}

// The result is null both when no object has this name and when the object is not a MenuScreen, so
// a null here does not tell the two apart.
const MenuScreen *screen(const RootScreen *root, const std::string &name)
{
    return dynamic_cast<const MenuScreen *>(root->find(name));
}

// A missing configuration and a missing label both become "<null>", which keeps them distinct from
// an empty label and lets a failed comparison print something instead of following a null pointer.
std::string labelOf(const ConfigObject *config)
{
    return config && config->label() ? *config->label() : std::string("<null>");
}

// A leading newline gives an empty first element, while a newline at the very end adds no element.
// For example, "\na\nb\n" gives three elements: the empty one, a and b.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class UiMenuParserTest : public ::testing::Test {
protected:
    // This runs once, before the first test of the suite. The run root is laid out first, and a
    // failure there returns before Localization is touched.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        Localization::instance();
    }
    // GoogleTest builds a new fixture object for each test, so the capture is new for each test
    // too. The rows of a table share one capture, which is why DocumentsTable empties it before
    // each parse.
    phone_test::LogCapture m_log{"ui-menu-parser.log"};
};

TEST_F(UiMenuParserTest, ErrorTextNamesCheckFileAndPlace)
{
    // The document opens with buttons, so the check of the first top-level key ends the parse and
    // the null label below is not what gets reported.
    const std::string path = write("buttons:\n  b:\n    type: back\n    label: ~\n");
    MenuParser parser;
    try {
        parser.parse(path);
        FAIL() << "no error";
    } catch (const Parser::ParserExeception &e) {
        // The message starts with a newline, so its parts are an empty line, the SRC line, the
        // YAML line and the ERR line, in that order.
        const std::vector<std::string> text = lines(e.what());
        ASSERT_EQ(4u, text.size()) << e.what();
        EXPECT_EQ("", text[0]);
        // Finding the prefix at offset 0 means that the line starts with it. Together with the
        // next check this fixes only the beginning and the last two characters, so what stands
        // between them may change.
        EXPECT_EQ(0u, text[1].find("> SRC:  menumanager/parser/MenuParser:parse:")) << text[1];
        EXPECT_EQ(": ", text[1].substr(text[1].size() - 2)) << text[1];
        EXPECT_EQ("> YAML: " + path + ":1:1", text[2]);
        EXPECT_EQ("> ERR:  expected screensTree discovered buttons", text[3]);
        // The exception counts line and column from 0 while its text counts from 1, so the same
        // place is 0 and 0 here and 1:1 in the YAML line.
        EXPECT_EQ(0, e.line());
        EXPECT_EQ(0, e.column());
    }
}

// A document and either the fault it ends in (the ERR text, and the YAML place from 1) or
// what the model holds.
struct Case {
    // This goes into SCOPED_TRACE, so a failure inside the shared loop names the row it came from.
    const char *what;
    std::string text;
    // For a faulty document this is matched as a part of the message that begins right after the
    // ERR label, so text following it in the message is not compared.
    std::string error;  // empty: the document loads
    // Zero means that the place is not compared. Lines and columns count from 1, as in the YAML
    // line of the message.
    int line = 0;
    int column = 0;
    // This is called only after a parse without an error, and may be null when loading is all the
    // case asks for. An ASSERT inside it leaves just the lambda, so the table goes on with the
    // next row.
    std::function<void(const RootScreen *, const std::string &log)> check;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"misspelt counter key", withScreens("  Volume:\n    head:\n      label: loc.Menu\n    body:\n"
                                                     "      typeScreen: soundVolumeCounter\n      dataFromConfg: a.b\n")
                                             .text(),
                 "expected dataFromConfig discovered dataFromConfg", 22, 7, nullptr});
    // Four top-level keys are expected and one after them is no fault, whereas a missing fourth
    // key is, as the case with fewer than four keys shows.
    c.push_back({"fifth top-level key ignored", Document().text() + "extra:\n  anything: 1\n", "", 0, 0,
                 [](const RootScreen *root, const std::string &) { EXPECT_NE(nullptr, root->entry()); }});
    // Home is the one tree name here that also has an entry under screens, so the model has a
    // single screen even though the tree holds the expanded lines and Help as well.
    c.push_back({"rows and expansions at the top level",
                 withTree("screensTree:\n  Home:\n  Line{NUM_ACCOUNTS}:\n  Help:\n").text(), "", 0, 0,
                 [](const RootScreen *root, const std::string &) {
                     ASSERT_NE(nullptr, root->entry());
                     EXPECT_EQ("Home", root->entry()->treeNode()->name());
                     EXPECT_EQ(0, root->entry()->treeNode()->row());
                     EXPECT_EQ(1u, root->screens().size()) << "tree nodes without a screen entry are no screens";
                 }});
    c.push_back({"plain child of an expanded entry repeats",
                 withTree("screensTree:\n  Home:\n  Line{NUM_ACCOUNTS}:\n    Codecs:\n").text(),
                 "a screen named \"Codecs\" already exists", 4, 5, nullptr});
    // The leading :: ties the child to its numbered parent, giving Line1.Codecs, Line2.Codecs and
    // so on, so the copies do not collide.
    c.push_back({"children named with :: under an expansion",
                 withTree("screensTree:\n  Home:\n  Line{NUM_ACCOUNTS}:\n    ::Codecs:\n").text() + "",
                 "", 0, 0, nullptr});
    c.push_back({"the same placeholder nested in one branch",
                 withTree("screensTree:\n  Home:\n  Line{NUM_ACCOUNTS}:\n    ::Sub{NUM_ACCOUNTS}:\n").text(),
                 "expected a name without {NUM_ACCOUNTS} inside its expansion discovered ::Sub{NUM_ACCOUNTS}", 4, 5, nullptr});
    // A screen without a body is no fault, but it leaves no object behind, so find returns null
    // for it. An empty value and an empty map behave the same.
    c.push_back({"screen with head only, and an empty screen",
                 withScreens("  Half:\n    head:\n      label: loc.Menu\n  Empty:\n  EmptyMap: {}\n").text(), "", 0, 0,
                 [](const RootScreen *root, const std::string &) {
                     EXPECT_EQ(nullptr, root->find("Half"));
                     EXPECT_EQ(nullptr, root->find("Empty"));
                     EXPECT_EQ(nullptr, root->find("EmptyMap"));
                 }});
    // The second Free replaces the first as a whole and nothing is merged: the buttons and default
    // state of the first are gone along with its type and label. As the name is not in the tree,
    // the screen counts as free and has row -1.
    c.push_back({"head and body only; later definition wins; free screen",
                 withScreens("  Free:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                             "    bottom:\n      buttons: [buttonBack]\n      defaultState:\n        NavBack: buttonBack\n"
                             "  Free:\n    head:\n      label: loc.Back\n    body:\n      typeScreen: grid\n")
                     .text(),
                 "", 0, 0, [](const RootScreen *root, const std::string &) {
                     const MenuScreen *free = screen(root, "Free");
                     ASSERT_NE(nullptr, free);
                     EXPECT_EQ(1u, root->freeScreens().count("Free"));
                     EXPECT_EQ(-1, free->treeNode()->row());
                     EXPECT_EQ("grid", free->typeName());
                     EXPECT_EQ("Back", labelOf(free));
                     EXPECT_TRUE(free->buttons().empty()) << "the later definition has no bottom";
                     EXPECT_TRUE(free->defaultState().empty());
                 }});
    // Despite the prefix of its type name, inputLogin gives no InputScreenConfig, and the address
    // written in the body is not taken over, so the node stays empty.
    c.push_back({"inputLogin with dataFromConfig stays a plain screen",
                 withScreens("  Login:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: inputLogin\n"
                             "      dataFromConfig: config.A.B\n")
                     .text(),
                 "", 0, 0, [](const RootScreen *root, const std::string &) {
                     const MenuScreen *login = screen(root, "Login");
                     ASSERT_NE(nullptr, login);
                     EXPECT_EQ(nullptr, dynamic_cast<const InputScreenConfig *>(login));
                     EXPECT_EQ("", login->configNode());
                 }});
    c.push_back({"bottom: unknown button at its list element",
                 withScreens("  S:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                             "    bottom:\n      buttons:\n        - buttonBack\n        - buttonNone\n"
                             "      defaultState: {}\n")
                     .text(),
                 "a token named \"buttonNone\" does not exist", 25, 11, nullptr});
    // buttonMenu is defined under buttons but not listed in this bottom, and a default state may
    // name only buttons of its own bottom. The place is that of the key, column 9, and not of the
    // button's name after it.
    c.push_back({"bottom: default state naming a button of another bottom",
                 withScreens("  S:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                             "    bottom:\n      buttons: [buttonBack]\n      defaultState:\n        NavOk: buttonMenu\n")
                     .text(),
                 "a token named \"buttonMenu\" does not exist", 25, 9, nullptr});
    c.push_back({"bottom: two unknown keys are one key",
                 withScreens("  S:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                             "    bottom:\n      buttons: [buttonBack]\n      defaultState:\n"
                             "        Foo: buttonBack\n        Bar: buttonBack\n")
                     .text(),
                 "a key named \"Bar\" already exists", 26, 9, nullptr});
    // The list has three elements but two names, so two buttons are held. A function button needs
    // no label, and for buttonNowhere a null label stays null while a null screen becomes an empty
    // string.
    c.push_back({"bottom: repeated name counts once; function and goto buttons",
                 Document{kTree,
                          std::string(kButtons) + "  buttonF3:\n    type: function\n    button: F3\n"
                                                  "  buttonNowhere:\n    type: _goto\n    label: ~\n    screen:\n",
                          std::string(kScreens) + "  S:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                                                  "    bottom:\n      buttons: [buttonBack, buttonF3, buttonBack]\n"
                                                  "      defaultState:\n        F3: buttonF3\n        NavBack: buttonBack\n",
                          kRoot}
                     .text(),
                 "", 0, 0, [](const RootScreen *root, const std::string &) {
                     const MenuScreen *s = screen(root, "S");
                     ASSERT_NE(nullptr, s);
                     EXPECT_EQ(2u, s->buttons().size());
                     ASSERT_EQ(2u, s->defaultState().size());
                     EXPECT_EQ("buttonF3", s->defaultState().at(kKeyF3));
                     EXPECT_EQ("buttonBack", s->defaultState().at(kKeyNavBack));
                     const auto *f3 = dynamic_cast<const FunctionButton *>(root->buttons().at("buttonF3"));
                     ASSERT_NE(nullptr, f3);
                     EXPECT_EQ(2, f3->key());
                     EXPECT_EQ(nullptr, f3->label());
                     EXPECT_EQ("function", f3->typeName());
                     const ButtonConfig *nowhere = root->buttons().at("buttonNowhere");
                     EXPECT_EQ("", nowhere->screen());
                     EXPECT_EQ(nullptr, nowhere->label());
                     EXPECT_EQ("Home", root->buttons().at("buttonMenu")->screen());
                     EXPECT_EQ("Menu", *root->buttons().at("buttonMenu")->label());
                 }});
    // An unknown type does not stop the parse: the button is dropped and a log line is written.
    // That line carries a number, so searching the log for "wobble" would not match it.
    c.push_back({"unknown button type is left out",
                 withButtons(std::string(kButtons) + "  buttonOdd:\n    type: wobble\n    label: loc.Menu\n").text(), "",
                 0, 0, [](const RootScreen *root, const std::string &log) {
                     EXPECT_EQ(0u, root->buttons().count("buttonOdd"));
                     EXPECT_NE(std::string::npos, log.find("Unknown button type: 23")) << log;
                 }});
    c.push_back({"a left-out button listed in a bottom",
                 Document{kTree, std::string(kButtons) + "  buttonOdd:\n    type: wobble\n    label: loc.Menu\n",
                          std::string(kScreens) + "  S:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                                                  "    bottom:\n      buttons: [buttonOdd]\n      defaultState: {}\n",
                          kRoot}
                     .text(),
                 "a token named \"buttonOdd\" does not exist", 26, 17, nullptr});
    // The number goes into the screen name, the label key and the address alike. For n = 3,
    // Account3 has row 3 because Home takes row 0, and config.Account3.Common.Enable splits into
    // config.Account3.Common and Enable.
    c.push_back({"account placeholder in a head label and a configuration address",
                 Document{"screensTree:\n  Home:\n  Account{NUM_ACCOUNTS}:\n", kButtons,
                          std::string(kScreens) + "  Account{NUM_ACCOUNTS}:\n    head:\n      label: loc.Account{NUM_ACCOUNTS}\n"
                                                  "    body:\n      typeScreen: checkBox\n"
                                                  "      dataFromConfig: config.Account{NUM_ACCOUNTS}.Common.Enable\n",
                          kRoot}
                     .text(),
                 "", 0, 0, [](const RootScreen *root, const std::string &log) {
                     for (int n = 1; n <= 8; n++) {
                         const std::string name = "Account" + std::to_string(n);
                         const auto *box = dynamic_cast<const CheckBoxScreenConfig *>(root->find(name));
                         ASSERT_NE(nullptr, box) << name;
                         EXPECT_EQ(n, box->treeNode()->row());
                         EXPECT_EQ("config." + name + ".Common", box->configNode());
                         EXPECT_EQ("Enable", box->configParam());
                         EXPECT_EQ("checkBox", box->typeName());
                         // The check holds whether or not the translations know the label. If they
                         // do not, the log line must name the numbered key, for example Account3,
                         // which shows that the placeholder was replaced before the lookup.
                         EXPECT_TRUE(box->label() || log.find("Value not found: " + name + "\n") != std::string::npos)
                             << "the label key is numbered: " << log;
                     }
                 }});
    // Plain is not an expanded name, so there is no number to put in. The placeholder stays in the
    // address as written, and the log tells of it instead of the parse failing.
    c.push_back({"placeholder in a plain screen's value is kept",
                 withScreens("  Plain:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: checkBox\n"
                             "      dataFromConfig: config.Account{NUM_ACCOUNTS}.Common.Enable\n")
                     .text(),
                 "", 0, 0, [](const RootScreen *root, const std::string &log) {
                     const MenuScreen *plain = screen(root, "Plain");
                     ASSERT_NE(nullptr, plain);
                     EXPECT_EQ("config.Account{NUM_ACCOUNTS}.Common", plain->configNode());
                     EXPECT_NE(std::string::npos, log.find("outside an expansion of accounts")) << log;
                 }});
    // Nothing was found in place of the missing key, so the text ends after "discovered" and a
    // space. The place is the start of the top-level mapping, 1:1.
    c.push_back({"fewer than four top-level keys", Document().tree + Document().buttons + Document().screens,
                 "expected root discovered ", 1, 1, nullptr});
    c.push_back({"button with only its type", withButtons("buttons:\n  b:\n    type: back\n").text(),
                 "expected label discovered ", 5, 5, nullptr});
    c.push_back({"counter without endLabel",
                 withScreens("  Volume:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: counter\n"
                             "      dataFromConfig: a.b\n      begin: 0\n      end: 10\n      step: 1\n      beginLabel: ~\n")
                     .text(),
                 "expected endLabel discovered ", 21, 7, nullptr});
    // The key, its colon and one space take 13 columns, so the empty mapping that is reported
    // starts at column 14.
    c.push_back({"empty screens tree", withTree("screensTree: {}\n").text(), "expected a top-level screen discovered ",
                 1, 14, nullptr});
    // Icons follow a stricter rule than screens and radio items: a repeated name is a fault here,
    // while for those the later one replaces the earlier. Line and column are 0, so the place is
    // not compared.
    c.push_back({"root icons repeated",
                 Document{kTree, kButtons, kScreens,
                          "root:\n  typeScreen: root\n  icons:\n"
                          "    a:\n      file: x.svg\n      position: {x: 1, y: 2}\n"
                          "    a:\n      file: y.svg\n      position: {x: 3, y: 4}\n"
                          "  bottom:\n    buttons: [buttonMenu]\n    defaultState: {}\n"}
                     .text(),
                 "a icon named \"a\" already exists", 0, 0, nullptr});
    return c;
}

TEST_F(UiMenuParserTest, DocumentsTable)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string path = write(c.text);
        // The capture is emptied so that the check below sees just the lines that this parse
        // writes.
        m_log.take();
        MenuParser parser;
        try {
            parser.parse(path);
            // A document that loads although a fault was expected ends the whole test here,
            // because ASSERT returns from the function, and the rows after it are not run.
            ASSERT_TRUE(c.error.empty()) << "no error, expected: " << c.error;
            ASSERT_NE(nullptr, parser.rootScreen());
            if (c.check)
                c.check(parser.rootScreen(), m_log.take());
        } catch (const Parser::ParserExeception &e) {
            const std::string what = e.what();
            EXPECT_FALSE(c.error.empty()) << what;
            EXPECT_NE(std::string::npos, what.find("> ERR:  " + c.error)) << what;
            // The path and the closing newline are part of the search, so an expected column 1
            // does not match a column such as 10.
            if (c.line > 0) {
                EXPECT_NE(std::string::npos,
                          what.find(path + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + "\n"))
                    << what;
            }
        }
    }
}

// Rows count the expanded siblings one by one: Home is 0, Line1 to Line8 are 1 to 8, Help is 9 and
// Status is 10. Children start again at 0 under their own parent.
TEST_F(UiMenuParserTest, ExpansionsNumberRowsAndChildren)
{
    Document d = withTree("screensTree:\n  Home:\n  Line{NUM_ACCOUNTS}:\n    ::Codecs:\n  Help:\n  ::Status:\n");
    // The child's entry stands before its parent's on purpose of the format: entries are matched
    // to the tree by name, so their order under screens is free. Here a child is written with a
    // dot, and not with the :: of the tree.
    d.screens += "  Line{NUM_ACCOUNTS}.Codecs:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                 "  Line{NUM_ACCOUNTS}:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                 "  Help:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n"
                 "  .Status:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n";
    MenuParser parser;
    parser.parse(write(d.text()));
    const RootScreen *root = parser.rootScreen();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("Home", root->entry()->treeNode()->name());
    for (int n = 1; n <= 8; n++) {
        const std::string line = "Line" + std::to_string(n);
        const MenuScreen *s = screen(root, line);
        ASSERT_NE(nullptr, s) << line;
        EXPECT_EQ(n, s->treeNode()->row());
        // A node lists its children by full name, Line1.Codecs for the first line, so an element
        // can be passed to find as it is.
        EXPECT_EQ(std::vector<std::string>{line + ".Codecs"}, s->treeNode()->children());
        const MenuScreen *codecs = screen(root, line + ".Codecs");
        ASSERT_NE(nullptr, codecs);
        EXPECT_EQ(0, codecs->treeNode()->row());
        EXPECT_EQ(1u, root->screens().count(line + ".Codecs")) << "a tree screen";
    }
    EXPECT_EQ(9, screen(root, "Help")->treeNode()->row());
    ASSERT_NE(nullptr, screen(root, ".Status")) << "\"::\" at the top level becomes \".\"";
    EXPECT_EQ(10, screen(root, ".Status")->treeNode()->row());
    ASSERT_EQ(1u, root->icons().size());
    EXPECT_EQ("/var/images/account.svg", root->icons().at("account").file());
    EXPECT_EQ(10, root->icons().at("account").x());
    EXPECT_EQ(12, root->icons().at("account").y());
    EXPECT_EQ(1u, root->bottomButtons().count("buttonMenu"));
    EXPECT_EQ("buttonMenu", root->defaultState().at(kKeyF1));
    EXPECT_EQ("root", root->treeNode()->name());
    EXPECT_EQ(-1, root->treeNode()->row());
}

// None of these screens is in the tree, so they are reached as free screens through find. The
// casts check that each typeScreen text leads to its own configuration class.
TEST_F(UiMenuParserTest, TypedBodies)
{
    const std::string screens =
        "  Counter:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: brightnessCounter\n"
        "      dataFromConfig: config.UserInterface.Display.Brightness\n      begin: 1\n      end: 10\n      step: 2\n"
        "      beginLabel: loc.Back\n      endLabel: ~\n"
        "  Input:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: inputIP\n      dataFromConfig: ~\n"
        "      regexp: '^[0-9.]*$'\n"
        "  Ask:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: commandQuestion\n      question: loc.Back\n"
        "      command: /sbin/reboot -f\n"
        "  Zone:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: radioButtonTimeZone\n      country: RU\n"
        "  Radio:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: radioButtonBox\n"
        "      dataFromConfig: config.UserInterface.Common.Language\n      buttons:\n"
        "        en:\n          label: loc.Menu\n          value: EN\n        ru:\n          label: loc.Back\n          value: RU\n"
        "        en:\n          label: loc.Ok\n          value: EN2\n"
        "  Info:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: infoEnum\n      buttons:\n"
        "        ip:\n          label: loc.IP\n          dataSource: config\n          dataFromConfig: config.Network.IP\n"
        "        mode:\n          label: loc.Mode\n          dataSource: table localized\n          dataColumn: State\n"
        "          dataTable: WiFiConnection\n          dataFilter: ~\n          valueOpts: 'up,down'\n"
        "          valueLocale: 'loc.Up,loc.Down'\n"
        "  Boot:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: Rebooting\n      text: loc.Back\n"
        "  Up:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: upgradeFW\n      text: loc.Ok\n"
        "  TestState:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: test\n    bottom: not read\n";
    MenuParser parser;
    parser.parse(write(withScreens(screens).text()));
    const RootScreen *root = parser.rootScreen();
    ASSERT_NE(nullptr, root);

    const auto *counter = dynamic_cast<const CounterScreenConfig *>(root->find("Counter"));
    ASSERT_NE(nullptr, counter);
    EXPECT_EQ(1, counter->begin());
    EXPECT_EQ(10, counter->end());
    EXPECT_EQ(2, counter->step());
    EXPECT_EQ("Back", *counter->beginLabel());
    EXPECT_EQ(nullptr, counter->endLabel());
    EXPECT_EQ("Brightness", counter->configParam());

    const auto *input = dynamic_cast<const InputScreenConfig *>(root->find("Input"));
    ASSERT_NE(nullptr, input);
    EXPECT_EQ("^[0-9.]*$", input->regexp());
    EXPECT_EQ("", input->configNode());

    const auto *ask = dynamic_cast<const CommandQuestionScreenConfig *>(root->find("Ask"));
    ASSERT_NE(nullptr, ask);
    EXPECT_EQ("Back", *ask->question());
    EXPECT_EQ("/sbin/reboot -f", ask->command());

    const auto *zone = dynamic_cast<const TimeZoneScreen *>(root->find("Zone"));
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ("RU", zone->country());

    const auto *radio = dynamic_cast<const RadioButtonScreenConfig *>(root->find("Radio"));
    ASSERT_NE(nullptr, radio);
    // The items are read as en, ru, en at positions 0, 1 and 2. The last en replaces the first
    // together with its position, so the remaining positions are 2 for en and 1 for ru, with no
    // item at 0.
    ASSERT_EQ(2u, radio->items().size()) << "two items of one name: the later stays";
    EXPECT_EQ("EN2", radio->items().at("en").value());
    EXPECT_EQ(2, radio->items().at("en").position());
    EXPECT_EQ("OK", *radio->items().at("en").label());
    EXPECT_EQ(1, radio->items().at("ru").position());
    EXPECT_EQ("config.UserInterface.Common", radio->configNode());

    const auto *info = dynamic_cast<const InfoEnumCfgObj *>(root->find("Info"));
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(2u, info->items().size());
    EXPECT_EQ(0, info->items()[0].row());
    // Unlike the other labels checked here, the label of an info item is not looked up in the
    // translations, so the key itself is what the model holds.
    EXPECT_EQ("loc.IP", info->items()[0].label()) << "kept as written";
    EXPECT_EQ("config.Network", info->items()[0].configNode());
    EXPECT_EQ("IP", info->items()[0].configParam());
    EXPECT_EQ(1, info->items()[1].row());
    EXPECT_EQ("State", info->items()[1].dataColumn());
    EXPECT_EQ("WiFiConnection", info->items()[1].dataTable());
    // A null filter in the document becomes an empty string, not a missing value.
    EXPECT_EQ("", info->items()[1].dataFilter());
    EXPECT_EQ("up,down", info->items()[1].valueOpts());
    EXPECT_EQ("loc.Up,loc.Down", info->items()[1].valueLocale());

    const auto *boot = dynamic_cast<const RebootingScreenConfig *>(root->find("Boot"));
    ASSERT_NE(nullptr, boot);
    EXPECT_EQ("Back", *boot->text());
    const auto *up = dynamic_cast<const UpgradeScreenConfig *>(root->find("Up"));
    ASSERT_NE(nullptr, up);
    EXPECT_EQ("OK", *up->text());
    // The bottom of this screen is plain text instead of a mapping, and the document still loads.
    ASSERT_NE(nullptr, root->find("TestState")) << "a test screen's bottom is not read";
    EXPECT_EQ("test", root->find("TestState")->typeName());
}

// These faults surface as exceptions of yaml-cpp, so a caller of parse that handles only
// ParserExeception is not ready for them. The null label under head differs from a button's label,
// which may be null.
TEST_F(UiMenuParserTest, YamlFaultsAreTheLibrarys)
{
    const struct {
        const char *what;
        std::string text;
    } faults[] = {
        {"syntax", "screensTree: [unclosed\n"},
        {"upgradeFW without text",
         withScreens("  Up:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: upgradeFW\n      text:\n").text()},
        {"head label null", withScreens("  S:\n    head:\n      label:\n    body:\n      typeScreen: list\n").text()},
        {"counter begin not a number",
         withScreens("  C:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: counter\n"
                     "      dataFromConfig: a.b\n      begin: one\n")
             .text()},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.what);
        MenuParser parser;
        EXPECT_THROW(parser.parse(write(f.text)), YAML::Exception);
    }
    // A file that cannot be opened is reported through the same exception base as faulty YAML.
    MenuParser parser;
    EXPECT_THROW(parser.parse(rootPath("/tmp/absent.yaml")), YAML::Exception);
}

}  // namespace
