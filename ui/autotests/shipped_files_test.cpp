// The data files the phone ships in ui/data: both menu descriptions, both language files, both
// theme style sheets and the icon set, checked against the source tree: the names the program
// opens, the keys it looks up, the configuration values the menus bind and the files the sheets
// name.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QSvgRenderer>

#include <yaml-cpp/yaml.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

namespace {

// Set before main() runs, so sourcePath() has to work without any test fixture. Everything read
// through it comes from the source tree; only the last test reads files below the run root.
const std::string kData = phone_test::sourcePath("ui/data");
// The tests compare these names with "menu-config-wifi.yaml" to decide whether the wireless
// entries must be present or absent, so a renamed file has to be changed in those comparisons as
// well.
const char *const kMenus[] = {"menu-config.yaml", "menu-config-wifi.yaml"};
const char *const kSheets[] = {"styleLight.qss", "styleDark.qss"};

std::string dataFile(const std::string &name)
{
    return kData + "/etc/quillon/" + name;
}

// A device path under /var/images names a file of ui/data/images.
std::string shippedImage(const std::string &devicePath)
{
    const std::string prefix = "/var/images/";
    // Gives an empty string for a path outside the prefix, so a picture named by any other
    // directory has no shipped counterpart. "/var/images/a.svg" becomes "images/a.svg" below
    // ui/data.
    if (devicePath.compare(0, prefix.size(), prefix) != 0)
        return "";
    return kData + "/images/" + devicePath.substr(prefix.size());
}

// Works on its own copy of the text and changes one occurrence at most. Text without the searched
// part comes back as it was, which lets callers pass names that may hold no "::" or placeholder.
std::string replaceFirst(std::string text, const std::string &what, const std::string &with)
{
    size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// The copies a placeholder name stands for, and the value as each copy reads it.
std::vector<std::pair<std::string, std::string>> expansions(const std::string &name, const std::string &value)
{
    std::vector<std::pair<std::string, std::string>> out;
    // The name alone decides the kind; the value is not searched. In a name with both placeholders
    // the console one wins and the account one stays as text.
    const char *kind = name.find("{NUM_CONSOLES}") != std::string::npos   ? "{NUM_CONSOLES}"
                       : name.find("{NUM_ACCOUNTS}") != std::string::npos ? "{NUM_ACCOUNTS}"
                                                                          : nullptr;
    // A plain name still gives one entry, so callers can loop over the result without a special
    // case. The value is then passed on untouched, even if it holds a placeholder of its own.
    if (!kind)
        return {{name, value}};
    // These counts have to agree with the numbered names the first test lists: consoles 1 to 3 and
    // accounts 1 to 8.
    const int count = std::string(kind) == "{NUM_CONSOLES}" ? 3 : 8;
    // Name and value get the same number, and only the first placeholder in each is replaced. The
    // name "Account{NUM_ACCOUNTS}" with the value "x.Account{NUM_ACCOUNTS}.y" gives, for n = 3,
    // "Account3" with "x.Account3.y".
    for (int n = 1; n <= count; n++)
        out.emplace_back(replaceFirst(name, kind, std::to_string(n)), replaceFirst(value, kind, std::to_string(n)));
    return out;
}

// Empty parts inside the text are kept, but std::getline yields nothing after a final separator:
// "a,,b" gives three parts, "a,b," gives two and an empty text gives none. Parts are not trimmed;
// callers that need it do so themselves.
std::vector<std::string> split(const std::string &text, char at)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at))
        parts.push_back(part);
    return parts;
}

// One menu description read with the YAML library alone: tree names as the "::" and placeholder
// rules make them, screens after expansion, buttons.
struct Menu {
    // A file that is missing or is not YAML throws here and ends the test that builds the Menu.
    explicit Menu(const std::string &file) : doc(YAML::LoadFile(dataFile(file)))
    {
        // An empty parent marks the top level of the tree, which is how collectTree() knows what
        // to put in topLevel.
        collectTree(doc["screensTree"], "");
        for (const auto &entry : doc["screens"])
            for (const auto &copy : expansions(entry.first.as<std::string>(), ""))
                screens[copy.first] = entry.second;
        for (const auto &entry : doc["buttons"])
            buttons[entry.first.as<std::string>()] = entry.second;
    }
    // Walks the tree depth first and builds full names on the way down. Below "Settings" the key
    // "::Display" becomes "Settings.Display", while a key without "::" keeps its own text at any
    // depth.
    void collectTree(const YAML::Node &map, const std::string &parent)
    {
        // A leaf has no map below it, and this ends the recursion.
        if (!map.IsMap())
            return;
        for (const auto &entry : map) {
            const std::string name = replaceFirst(entry.first.as<std::string>(), "::", parent + ".");
            // Children are collected once for each copy, with the numbered name as their parent.
            // Below the copy "Account3" the key "::VoicemailNumber" becomes
            // "Account3.VoicemailNumber"; the parent's placeholder is already gone, so the numbers
            // are not combined with each other.
            for (const auto &copy : expansions(name, "")) {
                // Kept in a vector, in the order of the file, because the tests take the first
                // entry as the menu's entry point. The sorted set below would lose that order.
                if (parent.empty())
                    topLevel.push_back(copy.first);
                tree.insert(copy.first);
                collectTree(entry.second, copy.first);
            }
        }
    }
    // Every value of a screen: its name, its body and, for values that follow a placeholder
    // name, the copy's text.
    template <typename F>
    void forEachScreen(F f) const
    {
        // Hands over the names as the file writes them. A caller that needs the numbered copies
        // runs expansions() on the name together with the value it reads; the screens map cannot
        // serve for that, as all copies of a name share one body whose text still holds the
        // placeholder.
        for (const auto &entry : doc["screens"])
            f(entry.first.as<std::string>(), entry.second);
    }

    // The nodes in screens and buttons are handles into this document, not copies of it.
    YAML::Node doc;
    std::vector<std::string> topLevel;
    // Full names after expansion. A name that occurs twice in the tree is held once.
    std::set<std::string> tree;
    // Keyed by the expanded name, so a lookup uses a number such as "Services.Account3" and never
    // the placeholder.
    std::map<std::string, YAML::Node> screens;
    std::map<std::string, YAML::Node> buttons;
};

// Reads a language file as a flat map from key to text. A value that is a list or a map fails the
// test but is skipped, so the remaining keys are still loaded and checked.
std::map<std::string, std::string> loadTexts(const std::string &file)
{
    std::map<std::string, std::string> texts;
    for (const auto &entry : YAML::LoadFile(dataFile(file))) {
        EXPECT_TRUE(entry.second.IsScalar()) << file << ": " << entry.first.as<std::string>();
        if (entry.second.IsScalar())
            texts[entry.first.as<std::string>()] = entry.second.as<std::string>();
    }
    return texts;
}

// A style sheet without its comments.
std::string sheetText(const std::string &file)
{
    std::string text = phone_test::readFile(dataFile(file));
    for (size_t open = text.find("/*"); open != std::string::npos; open = text.find("/*", open)) {
        size_t close = text.find("*/", open);
        text.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
    }
    return text;
}

// Selector to declarations, in the order of the sheet.
std::vector<std::pair<std::string, std::string>> sheetRules(const std::string &file)
{
    // A list of pairs and not a map: a selector may have several rules, and each of them is kept.
    std::vector<std::pair<std::string, std::string>> rules;
    const std::string text = sheetText(file);
    size_t at = 0;
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', at)) {
        // A rule ends at the first closing brace, so the sheets must not nest braces or hold one
        // in a quoted value. A rule without a closing brace ends the reading, and what follows is
        // not returned.
        size_t close = text.find('}', open);
        if (close == std::string::npos)
            break;
        const std::string body = text.substr(open + 1, close - open - 1);
        // A selector list is taken apart: "A, B { x }" gives one entry for A and one for B, both
        // with the body " x ".
        for (std::string selector : split(text.substr(at, open - at), ',')) {
            // Folds line breaks and runs of spaces into single spaces, so selectors compare equal
            // however the sheets are laid out.
            selector = QString::fromStdString(selector).simplified().toStdString();
            rules.emplace_back(selector, body);
        }
        at = close + 1;
    }
    return rules;
}

// "node param" to value.
std::map<std::string, std::string> defaultConfiguration()
{
    std::map<std::string, std::string> params;
    std::istringstream in(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The first space ends the node and the second ends the parameter name; the value is all
        // that follows and may hold spaces itself. "a.b Name some text" gives the key "a.b Name"
        // and the value "some text".
        const size_t first = line.find(' ');
        if (first == std::string::npos)
            continue;
        const size_t second = line.find(' ', first + 1);
        // Without a second space the whole line is the key and the value is empty, so a parameter
        // with no value still counts as present. If a key occurs twice, the later line wins.
        params[line.substr(0, second)] = second == std::string::npos ? "" : line.substr(second + 1);
    }
    return params;
}

// The names are written out here, not collected from the sources. A screen or soft key that the
// program starts to use has to be added to the list for both menus or to the one for the wireless
// menu.
TEST(UiShippedFilesTest, MenusDefineEveryScreenAndSoftKeyTheProgramNames)
{
    std::vector<std::string> opened = {"DialNumber", "ErrorMessage", "BLFPickup", "IncomingCall", "OutcomingCall",
                                       "AnsweredCall", "LocalConference", "UpgradeFW", "Rebooting", "Forward",
                                       "Transfer", "HoldCallsList", "RConferenceHoldCalls", "History.MissedCalls",
                                       "History.DialedCalls", "Messages.VoiceMail", "History", "Contacts",
                                       "LocalBookContacts", "SelectCallingNumberScreen", "RemoteBookContacts",
                                       "RemoteBook.Options.SaveContact", "RemoteBook.Options.SaveGroup", "CustomDND",
                                       "Settings.CheckAccess", "Settings.System", "Status.Accounts", "Services",
                                       "DateTime.ManualSetting", "DateTime.NTP", "TestState"};
    for (int n = 1; n <= 8; n++) {
        opened.push_back("Settings.System.Accounts.Account" + std::to_string(n) + ".VoicemailNumber");
        opened.push_back("Status.Accounts.Account" + std::to_string(n));
        opened.push_back("Services.Account" + std::to_string(n));
    }
    for (int n = 1; n <= 3; n++)
        opened.push_back("Settings.Console.Console" + std::to_string(n) + ".Background");
    // These names must be in the wireless menu and must be missing from the other one; the
    // comparison with wifi below checks both directions.
    std::vector<std::string> wifiOpened = {"WiFi.SavedNetworks.Options", "WiFi.SavedNetworks.Delete",
                                           "WiFi.SavedNetworks.DeleteAll", "WiFi.AvailableNetworkInfo",
                                           "WiFi.AvailableNetworkInput", "Bluetooth.SavedDevices.Options",
                                           "Bluetooth.SavedDevices.Delete", "Bluetooth.SavedDevices.DeleteAll"};
    // The placeholders cover only consoles and accounts, so the menu has to spell out the five
    // network and five device slots by number. Each round adds nine names: seven for the network,
    // where the empty child is the slot itself, and two for the device.
    for (int n = 1; n <= 5; n++) {
        const std::string slot = "WiFi.Network." + std::to_string(n);
        for (const char *child : {"", ".SecurityMode", ".Name", ".SSID", ".CipherType.List3", ".Login", ".Password"})
            wifiOpened.push_back(slot + child);
        wifiOpened.push_back("Bluetooth.Device." + std::to_string(n));
        wifiOpened.push_back("Bluetooth.Device." + std::to_string(n) + ".Name");
    }
    // Written as its two UTF-8 bytes, since the letter cannot be told from a Latin C by eye in the
    // names below.
    const std::string es = "\xD0\xA1";  // U+0421, Cyrillic capital Es
    const std::vector<std::string> placed = {
        "buttonEndCall", "buttonHold", "buttonUnHold", "buttonGotoDialNumber", "buttonGotoTransfer",
        "button" + es + "onference", "button" + es + "onferenceNewCall", "buttonClose", "buttonEraseSymbol",
        "buttonMakeCall", "buttonLayoutDialTransfer", "buttonTransfer", "buttonBack", "buttonOk", "buttonSave",
        "buttonInfo", "buttonChangeKeyboard", "buttonIncrease", "buttonDecrease", "buttonPlay", "buttonStop",
        "buttonShow", "buttonHistorySearch", "buttonHistoryOptions", "buttonLPBContactOptions",
        "buttonRPBContactOptions"};
    const std::vector<std::string> wifiPlaced = {"buttonConnect", "buttonDisconnect", "buttonWiFiSavedNetworksOptions",
                                                 "buttonWiFiNetworkAdd", "buttonWiFiNetworkInfo",
                                                 "buttonBluetoothSavedDevicesOptions"};

    for (const char *file : kMenus) {
        SCOPED_TRACE(file);
        const bool wifi = std::string(file) == "menu-config-wifi.yaml";
        Menu menu(file);
        std::vector<std::string> keys;
        // The comparison covers the order as well: a moved, added or missing top-level section
        // fails. It is an ASSERT because the checks that follow read these sections.
        for (const auto &entry : menu.doc)
            keys.push_back(entry.first.as<std::string>());
        ASSERT_EQ((std::vector<std::string>{"screensTree", "buttons", "screens", "root"}), keys);
        ASSERT_FALSE(menu.topLevel.empty());
        EXPECT_EQ("Menu", menu.topLevel.front()) << "the menu the idle screen opens";
        for (const char *branch : {"Messages", "History", "Contacts", "Settings", "Settings.Display", "Settings.Audio",
                                   "DateTime", "Settings.Language", "Settings.Theme", "Settings.System.Network",
                                   "Status", "Settings.System.Reboot", "Settings.System.Accounts.Account1"})
            EXPECT_TRUE(menu.tree.count(branch)) << branch;

        for (const std::string &name : opened)
            EXPECT_TRUE(menu.screens.count(name)) << name;
        for (const std::string &name : wifiOpened)
            EXPECT_EQ(wifi, menu.screens.count(name) == 1) << name;
        // Only this direction is checked. A screen may well be outside the tree, as "DialNumber"
        // is, and be opened by its name alone.
        for (const std::string &name : menu.tree)
            EXPECT_TRUE(menu.screens.count(name)) << "tree node without a screen: " << name;

        for (const std::string &name : placed)
            EXPECT_TRUE(menu.buttons.count(name)) << name;
        for (const std::string &name : wifiPlaced)
            EXPECT_EQ(wifi, menu.buttons.count(name) == 1) << name;
        // The conference keys begin with a Cyrillic letter that looks like a Latin C.
        for (const char *name : {"buttonConference", "buttonConferenceNewCall"})
            EXPECT_FALSE(menu.buttons.count(name)) << name << " with a Latin C";
        // Counted on the QString, where the letter is one UTF-16 unit at index 6, right after
        // "button"; in the std::string it takes two bytes. Exactly two are expected, so a further
        // key spelled with this letter by mistake is noticed.
        int cyrillic = 0;
        for (const auto &button : menu.buttons) {
            const QString name = QString::fromStdString(button.first);
            if (name.startsWith("button") && name.size() > 6 && name.at(6).unicode() == 0x0421)
                cyrillic++;
        }
        EXPECT_EQ(2, cyrillic);

        // Every button a bottom lists and every "_goto" target exists.
        for (const auto &screen : menu.screens) {
            // A bottom is optional, and a screen without one has nothing to check here.
            const YAML::Node bottom = screen.second["bottom"];
            if (!bottom)
                continue;
            for (const auto &name : bottom["buttons"])
                EXPECT_TRUE(menu.buttons.count(name.as<std::string>())) << screen.first << ": " << name;
            // The bar has four slots, F1 to F4.
            for (const auto &slot : bottom["defaultState"])
                EXPECT_TRUE(QString::fromStdString(slot.first.as<std::string>()).contains(QRegularExpression("^F[1-4]$")))
                    << screen.first << ": " << slot.first;
        }
        for (const auto &button : menu.buttons) {
            const std::string type = button.second["type"].as<std::string>();
            // Buttons of these three types name a target in "screen", which is looked up among the
            // expanded names.
            if (type == "_goto" || type == "transfer" || type == "forward") {
                EXPECT_TRUE(menu.screens.count(button.second["screen"].as<std::string>())) << button.first;
            }
        }

        // The idle screen's soft keys reach the menu without any configured navigation key.
        const YAML::Node rootBottom = menu.doc["root"]["bottom"];
        // One default slot is enough, whichever key it is on: its button has to be a "_goto" whose
        // target is the first top-level tree entry.
        bool reachesMenu = false;
        for (const auto &slot : rootBottom["defaultState"]) {
            const YAML::Node button = menu.buttons[slot.second.as<std::string>()];
            if (button["type"].as<std::string>() == "_goto" &&
                button["screen"].as<std::string>() == menu.topLevel.front())
                reachesMenu = true;
        }
        EXPECT_TRUE(reachesMenu);
        for (const auto &icon : menu.doc["root"]["icons"])
            EXPECT_TRUE(phone_test::fileExists(shippedImage(icon.second["file"].as<std::string>()))) << icon.first;

        // Commands run without a shell: a program and fixed arguments only.
        for (const auto &screen : menu.screens) {
            const YAML::Node body = screen.second["body"];
            // Read without a default, so a screen that has no "typeScreen" throws and ends the
            // test.
            if (body["typeScreen"].as<std::string>() != "commandQuestion")
                continue;
            // Without a shell, separators, redirections, substitutions, quotes and wildcards would
            // have no effect of their own and would reach the program as plain characters. The
            // four backslashes in the literal match a single one in the command.
            EXPECT_FALSE(QString::fromStdString(body["command"].as<std::string>()).contains(QRegularExpression("[;&|<>$`'\"\\\\*?]")))
                << screen.first;
        }
    }
}

// Checks that each listed type is used by at least one screen. The opposite case, a menu with a
// type the reader does not know, is caught by the last test of this file.
TEST(UiShippedFilesTest, MenusHoldAScreenOfEveryTypeThatHasAClass)
{
    const std::vector<std::string> common = {
        "list", "dialNumber", "incomingCall", "answeredCall", "outcomingCall", "localConference", "holdedCallsList",
        "rConferenceHoldCalls", "radioButtonBox", "radioButtonTimeZone", "radioButtonRingtones", "radioButtonImages",
        "checkBox", "inputIP", "inputDomainName", "inputText", "inputLatinAndDigit", "inputNumber", "inputPassword",
        "inputDate", "inputTime", "dateTimeSettings", "question", "commandQuestion", "errorMessage",
        "remoteBookContacts", "remoteBookGroups", "remoteBookContactsOptions", "remoteBookGroupsOptions",
        "remoteBookSearchContact", "remoteBookUpdate", "remoteBookSave", "ldap", "localBookGroups",
        "localBookContacts", "localBookContactsOptions", "localBookGroupsOptions", "localBookInfo",
        "localBookEditContact", "localBookAddContact", "localBookAddGroup", "localBookEditGroup",
        "localBookSearchContact", "selectCallingNumber", "upgradeFW", "counter", "brightnessCounter",
        "backlightTimeCounter", "soundVolumeCounter", "transparencyCounter", "transfer", "forward", "infoEnum",
        "historyAllCalls", "historyMissedCalls", "historyDialedCalls", "historyAnsweredCalls", "historyOptsScreen",
        "historyOptInfo", "historyOptsSearchContact", "customDND", "test", "VoiceMail", "VoiceMailInfo",
        "Rebooting", "ChooseWidget", "checkAccess", "BLFPickup"};
    // Types that only the wireless menu may hold; finding one in the other menu fails as well.
    const std::vector<std::string> wireless = {
        "SecurityMode", "CipherType", "WiFiNetwork", "WiFiSavedNetworks", "WiFiSavedNetworksOptions",
        "WiFiAvailableNetworks", "WiFiAvailableNetworkInfo", "WiFiAvailableNetworkInput", "BluetoothDevice",
        "BluetoothSavedDevices", "BluetoothScan", "BluetoothSavedDevicesOptions"};
    for (const char *file : kMenus) {
        SCOPED_TRACE(file);
        const bool wifi = std::string(file) == "menu-config-wifi.yaml";
        Menu menu(file);
        // Copies of an expanded screen share their type, so the set holds each type once.
        std::set<std::string> types;
        for (const auto &screen : menu.screens)
            types.insert(screen.second["body"]["typeScreen"].as<std::string>());
        for (const std::string &type : common)
            EXPECT_TRUE(types.count(type)) << type;
        for (const std::string &type : wireless)
            EXPECT_EQ(wifi, types.count(type) == 1) << type;
    }
}

// For each bound screen the address of its value is split into node and parameter and looked up in
// the default configuration. The default found there must then fit what the screen can show.
TEST(UiShippedFilesTest, EveryBoundConfigurationValueIsInTheDefaultConfigurationAndInRange)
{
    const std::map<std::string, std::string> params = defaultConfiguration();
    // Saved networks and devices are slots the configuration store creates when one is saved:
    // an empty slot in the defaults would be a saved network without an SSID.
    const QRegularExpression slot("^config\\.(Network\\.WiFi\\.SavedNetworks\\.Network|"
                                  "UserInterface\\.Bluetooth\\.SavedDevices\\.Device)[1-5]$");
    // Only screens of these types are checked for an address in the body. A type that starts to
    // bind a value has to be added here, or its address is passed over without a failure.
    const std::set<std::string> bound = {"radioButtonBox", "SecurityMode", "CipherType", "ChooseWidget",
                                         "radioButtonRingtones", "radioButtonImages", "checkBox", "inputIP",
                                         "inputDomainName", "inputText", "inputLatinAndDigit", "inputNumber",
                                         "inputPassword", "inputDate", "inputTime", "counter", "brightnessCounter",
                                         "backlightTimeCounter", "soundVolumeCounter", "transparencyCounter"};
    for (const char *file : kMenus) {
        SCOPED_TRACE(file);
        Menu menu(file);
        // Counts lookups, one for each expanded copy, and starts again for each menu. It shows at
        // the end that the loops found something to check.
        int checked = 0;
        // The default value of a bound parameter; null for a slot parameter.
        auto check = [&](const std::string &where, const std::string &address) -> const std::string * {
            // The last dot separates node and parameter:
            // "config.VoIP.Accounts.Account3.Common.VoiceMailNumber" is looked up as
            // "config.VoIP.Accounts.Account3.Common VoiceMailNumber", the form
            // defaultConfiguration() uses for its keys.
            const size_t dot = address.rfind('.');
            EXPECT_NE(std::string::npos, dot) << where << ": " << address;
            // EXPECT records the failure and carries on, so the lambda has to leave by itself
            // before it uses the position.
            if (dot == std::string::npos)
                return nullptr;
            const std::string node = address.substr(0, dot);
            // A slot parameter is neither looked up nor counted. The null result makes the caller
            // skip the range checks as well.
            if (slot.match(QString::fromStdString(node)).hasMatch())
                return nullptr;
            auto found = params.find(node + " " + address.substr(dot + 1));
            EXPECT_TRUE(found != params.end()) << where << ": " << address;
            checked++;
            // Points into params, which is not changed and outlives both passes over the screens.
            return found == params.end() ? nullptr : &found->second;
        };
        menu.forEachScreen([&](const std::string &name, const YAML::Node &screen) {
            const YAML::Node body = screen["body"];
            const std::string type = body["typeScreen"].as<std::string>();
            // A screen of a bound type may leave its address out or empty; it is then passed over.
            if (!bound.count(type) || !body["dataFromConfig"] || body["dataFromConfig"].IsNull())
                return;
            // The address is expanded with the name, so an account screen is checked eight times,
            // each time against the default of its own account.
            for (const auto &copy : expansions(name, body["dataFromConfig"].as<std::string>())) {
                const std::string *value = check(copy.first, copy.second);
                if (!value)
                    continue;
                // A counter steps from its default to both of its ends; a choice list holds the
                // default, so one row is checked.
                if (body["step"]) {
                    // For instance begin 0, end 60, step 5 and default 30 pass, since 60 % 5 and
                    // 30 % 5 are both 0. With default 32 the steps from the default would miss
                    // both ends.
                    const int begin = body["begin"].as<int>(), end = body["end"].as<int>(), step = body["step"].as<int>();
                    // Comes before the divisions because a step of 0 must not reach them. ASSERT
                    // leaves only this lambda, so the other screens are still checked.
                    ASSERT_TRUE(step > 0 && begin < end) << copy.first;
                    EXPECT_EQ(0, (end - begin) % step) << copy.first;
                    // Throws when the default is not a number, which ends the test as a failure.
                    const int start = std::stoi(*value);
                    EXPECT_TRUE(start >= begin && start <= end && (start - begin) % step == 0)
                        << copy.first << ": " << *value;
                }
                if (body["buttons"]) {
                    // Values are compared as text, so a default has to be written exactly as in
                    // the list; "01" does not match "1".
                    std::set<std::string> values;
                    for (const auto &item : body["buttons"])
                        values.insert(item.second["value"].as<std::string>());
                    EXPECT_TRUE(values.count(*value)) << copy.first << ": " << *value;
                }
            }
        });
        // A second pass, because these info screens keep an address in each row and not in the
        // body. Rows whose "dataSource" does not mention "config" take their text from elsewhere
        // and are skipped. An address with a placeholder would be looked up as it stands and fail.
        menu.forEachScreen([&](const std::string &name, const YAML::Node &screen) {
            const YAML::Node body = screen["body"];
            const std::string type = body["typeScreen"].as<std::string>();
            if (type == "infoEnum" || type == "WiFiAvailableNetworkInfo")
                for (const auto &item : body["buttons"])
                    if (item.second["dataSource"].as<std::string>().find("config") != std::string::npos)
                        check(name, item.second["dataFromConfig"].as<std::string>());  // not expanded
        });
        // More than 50 lookups are required in each menu. Without this a renamed key in the menus
        // could leave the loops with nothing to do, and the test would still pass.
        EXPECT_LT(50, checked) << "the bound values were found";
    }
}

// Gathers the needed keys from the program's sources, from lists written out here and from both
// menus, then checks them against the English file. The Russian file is checked by comparing its
// keys with the English ones.
TEST(UiShippedFilesTest, LanguageFilesHoldEveryKeyOfTheCodeAndTheMenus)
{
    const std::map<std::string, std::string> english = loadTexts("loc_eng.yaml");
    const std::map<std::string, std::string> russian = loadTexts("loc_ru.yaml");

    std::set<std::string> needed;
    // Literal keys of the program's sources.
    const QRegularExpression literal("\"loc\\.([A-Za-z0-9_]+)\"");
    // Searches the whole ui directory, so a new source file is covered without any change here.
    QDirIterator it(QString::fromStdString(phone_test::sourcePath("ui")), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int sources = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys quoted in tests or data are not keys the program looks up, and would demand texts
        // nobody shows.
        if (path.contains("/autotests/") || path.contains("/tests/") || path.contains("/data/"))
            continue;
        sources++;
        auto matches = literal.globalMatch(QString::fromStdString(phone_test::readFile(path.toStdString())));
        while (matches.hasNext()) {
            const std::string key = matches.next().captured(1).toStdString();
            // The pattern takes at least one character, so back() has one to read. A literal such
            // as "loc.clear_reason_" is only the beginning of a key; its numbered keys are added
            // by hand below.
            if (key.back() != '_')  // a family whose number is added at run time
                needed.insert(key);
        }
    }
    // Shows that the search really found the sources. With a wrong path there would be no keys to
    // miss.
    EXPECT_LT(100, sources);
    // Families built at run time: the clear reasons of the history, the SIP answers of a failed call.
    for (int n = 1; n <= 21; n++)
        needed.insert("clear_reason_" + std::to_string(n));
    // Written out by name, since a key put together at run time does not show up as a literal. The
    // last three are also read with at() at the end of this test, which throws if the key is
    // missing.
    for (const char *key : {"m403Forbidden", "m404NotFound", "m480TemporarilyUnavailable", "m484AddressIncomplete",
                            "m486BusyHere", "m503ServiceUnavailable", "mRemoteNoUser", "mNoAnswer",
                            "keyboardLayoutLabels", "InfoMissedCallsFormat", "InfoNewVMailsFormat"})
        needed.insert(key);

    // Keys of both menus: labels, questions, texts, counter, radio and info labels.
    for (const char *file : kMenus) {
        Menu menu(file);
        // Adds the key behind a menu text: "loc.Menu" adds "Menu". An absent or null value is
        // accepted, which lets the callers pass optional entries without asking first.
        auto add = [&](const std::string &where, const YAML::Node &value) {
            if (!value || value.IsNull())
                return;
            const std::string text = value.as<std::string>();
            // A text without the prefix would be shown to the user untranslated, so it fails here.
            EXPECT_EQ(0u, text.find("loc.")) << file << ": " << where << ": " << text;
            needed.insert(text.substr(4));
        };
        for (const auto &button : menu.buttons)
            add(button.first, button.second["label"]);
        menu.forEachScreen([&](const std::string &name, const YAML::Node &screen) {
            // A numbered screen needs a text for each copy: a label ending in {NUM_ACCOUNTS} asks
            // for eight keys. The copy is wrapped in a node again because add() takes one.
            for (const auto &copy : expansions(name, screen["head"]["label"].as<std::string>()))
                add(copy.first, YAML::Node(copy.second));
            const YAML::Node body = screen["body"];
            // Most screens have only some of these; add() passes over the missing ones.
            for (const char *key : {"question", "text", "beginLabel", "endLabel"})
                add(name, body[key]);
            const std::string type = body["typeScreen"].as<std::string>();
            if (!body["buttons"])
                return;
            for (const auto &item : body["buttons"]) {
                // Rows of other types have one label each. Rows of the two info types may hold a
                // list separated by commas, which is handled below.
                if (type != "infoEnum" && type != "WiFiAvailableNetworkInfo") {
                    add(name, item.second["label"]);
                    continue;
                }
                // The parts are not trimmed, so a space after a comma would put "loc." at position
                // 1 and fail the check in add().
                for (const std::string &label : split(item.second["label"].as<std::string>(), ','))
                    add(name, YAML::Node(label));
                if (item.second["valueLocale"])
                    for (const std::string &key : split(item.second["valueLocale"].as<std::string>(), ','))
                        add(name, YAML::Node(key));
            }
        });
    }
    // Only the English file is asked here. The comparison of the two key sets below extends the
    // result to the Russian one.
    for (const std::string &key : needed)
        EXPECT_TRUE(english.count(key)) << "loc_eng.yaml lacks " << key;

    std::set<std::string> englishKeys, russianKeys;
    for (const auto &t : english)
        englishKeys.insert(t.first);
    for (const auto &t : russian)
        russianKeys.insert(t.first);
    // Fails on a key that either file has alone, so a text has to be added to both languages
    // together.
    EXPECT_EQ(englishKeys, russianKeys);

    // Every text is there, and the Russian texts are translated: one that reads like the English
    // text holds no word but names of standards and languages.
    const QRegularExpression word("[A-Za-z]*[a-z][A-Za-z]*");
    // The pattern above picks runs of Latin letters with at least one small letter, so
    // abbreviations in capitals are never questioned. "Wi-Fi" is seen as the two words "Wi" and
    // "Fi".
    const QSet<QString> names = {"Bluetooth", "English", "Enterprise", "Personal", "Wi", "Fi"};
    for (const auto &t : english) {
        EXPECT_FALSE(t.second.empty()) << t.first;
        auto ru = russian.find(t.first);
        // A missing key has already failed in the comparison of the key sets and is not reported
        // again.
        if (ru == russian.end())
            continue;
        EXPECT_FALSE(ru->second.empty()) << t.first;
        // Only texts identical in both files are looked at further; a text that differs counts as
        // translated.
        if (ru->second != t.second)
            continue;
        auto words = word.globalMatch(QString::fromStdString(ru->second));
        while (words.hasNext()) {
            const QString w = words.next().captured(0);
            // Words of one or two letters, such as units, are accepted. Anything longer has to be
            // one of the names above, so a new product-neutral term that stays the same in Russian
            // must be added there.
            EXPECT_TRUE(w.size() < 3 || names.contains(w)) << "untranslated " << t.first << ": " << t.second;
        }
    }
    // The labels are one text separated by commas. Adding or removing a layout label in a language
    // file means changing the count here.
    EXPECT_EQ(4u, split(english.at("keyboardLayoutLabels"), ',').size());
    EXPECT_EQ(7u, split(russian.at("keyboardLayoutLabels"), ',').size());
    for (const char *key : {"InfoMissedCallsFormat", "InfoNewVMailsFormat"}) {
        // %1 is the place where QString::arg() puts its value; a text without it would have no
        // room for the number.
        EXPECT_NE(std::string::npos, english.at(key).find("%1")) << key;
        EXPECT_NE(std::string::npos, russian.at(key).find("%1")) << key;
    }
}

TEST(UiShippedFilesTest, ThemesSelectTheSameObjectsAndNameShippedFiles)
{
    // One set for each sheet, compared after the loop. The ASSERTs in the loop leave the whole
    // test, so the comparison is reached only when both sets are there.
    std::vector<std::set<std::string>> selectors;
    for (const char *file : kSheets) {
        SCOPED_TRACE(file);
        // Read with its comments, unlike the rules below, because a byte outside the range does
        // harm in a comment too.
        const std::string bytes = phone_test::readFile(dataFile(file));
        ASSERT_FALSE(bytes.empty());
        // The sheets are decoded as Latin-1 up to the first NUL.
        for (unsigned char c : bytes)
            ASSERT_TRUE(c != 0 && c < 0x80) << "byte " << int(c);

        const auto rules = sheetRules(file);
        std::set<std::string> names;
        // The sheet put together again from its rules: no comments, and one selector for each
        // block. The searches below work on this text, so a name that occurs only in a comment
        // does not count. The lookahead in the object search keeps a longer name from passing for
        // a shorter one that it begins with.
        std::string all;
        for (const auto &rule : rules) {
            names.insert(rule.first);
            all += rule.first + " {" + rule.second + "}\n";
        }
        selectors.push_back(names);

        std::set<std::string> properties;
        // Rules for the same selector are merged here. From each declaration only the part before
        // the first colon is kept, so "qproperty-x: 5" gives "qproperty-x".
        for (const auto &rule : rules)
            if (rule.first == "StyleManager")
                for (const std::string &line : split(rule.second, ';'))
                    properties.insert(QString::fromStdString(line).section(':', 0, 0).trimmed().toStdString());
        for (const char *property : {"fieldButtonSpacerLeft", "fieldButtonArrowImgSpacerRight",
                                     "fieldButtonMenuSpacerLeft", "fieldButtonMenuSpacerRight",
                                     "funcButtonIconColorGreen", "funcButtonIconColorRed"})
            EXPECT_TRUE(properties.count(std::string("qproperty-") + property)) << property;

        // Object names the widgets set, each with a rule of its own.
        for (const char *object :
             {"standbyInterface", "headsetInterface", "handsetInterface", "handsfreeInterface", "muteMicIcon",
              "muteSpeakerIcon", "CWConference", "DNDStatusIcon", "CFUStatusIcon", "CFBStatusIcon", "CFNRStatusIcon",
              "BluetoothIcon", "BluetoothConnectedIcon", "WiFiConnectedIcon", "WiFiDisconnectedIcon",
              "VPNConnectedIcon", "VPNDisconnectedIcon", "volumeIconCall", "volumeIconMute", "volumeIconHandset",
              "volumeIconHandsfree", "volumeIconHeadset", "iconActive", "iconHold", "iconTerminated", "arrowIcon",
              "CheckIcon", "LoadingIcon", "IncommingCallArrowLeft1", "IncommingCallArrowLeft3",
              "OutcommingCallArrowRight1", "OutcommingCallArrowRight3", "ArrowTransferRight1",
              "ArrowTransferRight3", "FuncBtnLeft", "FuncBtnRight", "menuSoftKeys", "menuSoftBtn", "Fields",
              "CWMissedCalls", "CWNewVMails", "infoBanner", "missedCallsBanner", "volumeSlider", "rootVolumeSlider"})
            EXPECT_TRUE(QString::fromStdString(all).contains(QRegularExpression(QString("#%1(?![A-Za-z0-9_])").arg(object))))
                << object;
        // The space after #Fields asks for an element inside it, and [^{]* keeps the match within
        // the selector, so a ":focus" in a later rule does not count.
        EXPECT_TRUE(QString::fromStdString(all).contains(QRegularExpression("#Fields [^{]*:focus")))
            << "the selected row is drawn through focus";

        // Icons the program renders take their file and colour from the sheet.
        auto declarations = [&](const std::string &selector) {
            // Returns the body of the first rule whose selector is exactly this one. Properties
            // spread over a second rule for the same selector are not seen. Without a rule the
            // result is empty, and the searches for a property then fail.
            for (const auto &rule : rules)
                if (rule.first == selector)
                    return rule.second;
            return std::string();
        };
        for (const char *selector : {"QLabel#standbyInterface", "QLabel#headsetInterface", "QLabel#handsetInterface",
                                     "QLabel#handsfreeInterface", "QLabel#muteMicIcon", "QLabel#muteSpeakerIcon",
                                     "QLabel#CWConference"})
            for (const char *property : {"qproperty-SvgPath", "qproperty-SvgColor"})
                EXPECT_NE(std::string::npos, declarations(selector).find(property)) << selector << " " << property;
        for (const char *property : {"qproperty-SvgColor", "qproperty-SvgWidthPx", "qproperty-SvgHeightPx",
                                     "qproperty-LeftArrowSvgPath", "qproperty-RightArrowSvgPath"})
            EXPECT_NE(std::string::npos, declarations("ChooseWidget").find(property)) << property;

        // Every picture the sheet names is shipped.
        const QRegularExpression file("(url\\(|SvgPath:\\s*\")([^)\"]+)");
        // The pattern takes both forms in which a sheet names a picture, url(...) and a quoted
        // SvgPath, and its second group holds the path. SvgPath also matches as the end of
        // LeftArrowSvgPath and RightArrowSvgPath.
        auto files = file.globalMatch(QString::fromStdString(all));
        int named = 0;
        while (files.hasNext()) {
            const std::string path = files.next().captured(2).trimmed().toStdString();
            EXPECT_TRUE(phone_test::fileExists(shippedImage(path))) << path;
            // Counts mentions, not different files: a picture in a rule with two selectors is
            // counted twice, as the list was taken apart.
            named++;
        }
        // Guards against a pattern that no longer matches the sheets, which would leave no file to
        // check.
        EXPECT_LT(20, named);
    }
    // Compares the selectors only; the declarations may differ, as they do between a light and a
    // dark theme.
    EXPECT_EQ(selectors[0], selectors[1]);
}

TEST(UiShippedFilesTest, IconsAreValidSvgDrawnInTheGreyThatIsReplaced)
{
    // Matches a colour as an attribute, fill="none", and as a style, fill:none. The value ends at
    // a quote, semicolon, bracket or space.
    const QRegularExpression colour("(fill|stroke|stop-color|color)\\s*[=:]\\s*\"?([^\";)\\s]+)");
    // Without the Subdirectories flag the SVG sources in images/src are not visited, so they are
    // free to use other colours.
    QDirIterator it(QString::fromStdString(kData + "/images"), {"*.svg"}, QDir::Files);
    std::set<std::string> icons;
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string name = QFileInfo(path).completeBaseName().toStdString();
        SCOPED_TRACE(name);
        icons.insert(name);
        const QString text = QString::fromStdString(phone_test::readFile(path.toStdString()));
        auto colours = colour.globalMatch(text);
        int drawn = 0;
        while (colours.hasNext()) {
            const QString value = colours.next().captured(2);
            EXPECT_TRUE(value == "#B1B1B1" || value == "none") << value.toStdString();
            // Adds 1 for the grey and 0 for "none". The comparison is exact, so the same colour in
            // small letters fails on the line above.
            drawn += value == "#B1B1B1";
        }
        // An icon with "none" alone, or without any colour stated, has nothing that could be
        // replaced.
        EXPECT_LT(0, drawn);

        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        QImage image(32, 32, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Clearing it first makes each pixel with alpha above
        // 0 one that the icon has drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Ends the painting before the pixels are read.
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                painted += qAlpha(image.pixel(x, y)) > 0;
        // More than 30 of the 32 x 32 = 1024 pixels must be touched, about 3 percent. This catches
        // a file that parses as SVG but shows nothing.
        EXPECT_LT(30, painted) << "an icon that draws next to nothing";
    }
    // The function keys' icons.
    for (const char *icon : {"account", "call", "screen", "switchAccount", "CFUIcon", "CFBIcon", "CFNRIcon",
                             "groupListening", "blfUser", "blfOutgoing", "blfIncoming", "DND", "pickup", "groupPickup"})
        EXPECT_TRUE(icons.count(icon)) << icon;

    // Pictures shipped as PNG, each made from the SVG source beside it.
    for (const char *picture : {"hold", "lightVolumeCallIcon", "lightVolumeCallMuteIcon", "lightScreen", "darkScreen",
                                "phone_default"}) {
        SCOPED_TRACE(picture);
        // The PNG is the file that ships; the SVG under images/src serves only for the comparison.
        QImage image(QString::fromStdString(kData + "/images/" + picture + ".png"));
        EXPECT_FALSE(image.isNull());
        QSvgRenderer source(QString::fromStdString(kData + "/images/src/" + picture + ".svg"));
        ASSERT_TRUE(source.isValid());
        // Compares the size alone, not the drawing: a source that is edited at the same size
        // passes even if the PNG was not made again.
        EXPECT_EQ(source.defaultSize(), image.size());
    }
}

// The reader builds the whole model from both files: every text found, every screen with a
// type and the class its type gives, the values of expanded screens read for their own number.
TEST(UiShippedFilesTest, BothMenusBuildTheWholeModel)
{
    // Has to come first, as the menus and language files are read below through rootPath().
    ASSERT_TRUE(ui_test::layOutRunRoot());
    phone_test::LogCapture log("ui-shipped-files.log");
    // Called before the first parse, outside the loop. Both menus share this one object, so the
    // language set in one round is still in force in the next.
    Localization::instance();
    for (const char *file : kMenus) {
        SCOPED_TRACE(file);
        // The result is dropped on purpose, so the lines examined after the parse belong to this
        // menu alone.
        log.take();
        MenuParser parser;
        ASSERT_NO_THROW(parser.parse(phone_test::rootPath(std::string("/etc/quillon/") + file)));
        const std::string lines = log.take();
        // A parse without an exception is not enough: any of these phrases in the log fails the
        // menu, and the captured lines are added to the message.
        for (const char *line : {"Value not found", "Unknown button type", "Unexpected type screen", "placeholder"})
            EXPECT_EQ(std::string::npos, lines.find(line)) << line << "\n" << lines;

        // The pointers taken from the model here and below are used only before deleteScreens() at
        // the end of the round.
        const MenuConfig::RootScreen *root = parser.rootScreen();
        ASSERT_NE(nullptr, root);
        ASSERT_NE(nullptr, root->entry());
        EXPECT_EQ("Menu", root->entry()->treeNode()->name());
        ASSERT_NE(nullptr, root->entry()->label());
        // Holds in the second round only because the English texts are loaded again at the end of
        // the first.
        EXPECT_EQ("Menu", *root->entry()->label());
        EXPECT_FALSE(root->icons().empty());
        // Asserted because at() on the next line would throw for a missing key. The slot leads to
        // a button name, the name to the button, and the button to its screen.
        ASSERT_TRUE(root->defaultState().count(MenuConfig::kKeyF1));
        EXPECT_EQ("Menu", root->buttons().at(root->defaultState().at(MenuConfig::kKeyF1))->screen());

        // Goes through both maps by address, so the check on the row can tell which of the two a
        // screen came from.
        for (const auto *screens : {&root->screens(), &root->freeScreens()})
            for (const auto &screen : *screens) {
                EXPECT_NE(nullptr, screen.second->label()) << screen.first;
                EXPECT_NE(MenuConfig::kScreenTypeUnknown, screen.second->type()) << screen.first;
                // A row of -1 and a place among the free screens must go together, in both
                // directions: a tree screen with -1 fails as much as a free screen with a real
                // row.
                EXPECT_EQ(screens == &root->freeScreens(), screen.second->treeNode()->row() == -1) << screen.first;
            }
        // Also works in both directions: function buttons and the keyboard button must have no
        // label, and all others must have one.
        for (const auto &button : root->buttons())
            EXPECT_EQ(button.second->type() == MenuConfig::kButtonFunction || button.second->name() == "buttonChangeKeyboard",
                      button.second->label() == nullptr)
                << button.first;

        // The expanded screens read their own account's values.
        const auto *voicemail = dynamic_cast<const MenuConfig::InputScreenConfig *>(
            root->find("Settings.System.Accounts.Account3.VoicemailNumber"));
        ASSERT_NE(nullptr, voicemail);
        // The number in the node comes from the screen's own name; a placeholder left in it, or
        // the number of another account, would fail here.
        EXPECT_EQ("config.VoIP.Accounts.Account3.Common", voicemail->configNode());
        EXPECT_EQ("VoiceMailNumber", voicemail->configParam());
        EXPECT_TRUE(root->screens().count("Settings.System.Accounts.Account3.VoicemailNumber")) << "a tree screen";
        EXPECT_TRUE(root->freeScreens().count("DialNumber"));
        const auto *info = dynamic_cast<const MenuConfig::InfoEnumCfgObj *>(root->find("Status.Accounts.Account5"));
        ASSERT_NE(nullptr, info);
        ASSERT_FALSE(info->items().empty());
        // The filter is text inside a row, not an address in the body, so this shows that
        // expansion reaches the rows too.
        EXPECT_EQ("account_id=5", info->items().front().dataFilter());
        const auto *reboot = dynamic_cast<const MenuConfig::CommandQuestionScreenConfig *>(root->find("Settings.System.Reboot"));
        ASSERT_NE(nullptr, reboot);
        EXPECT_EQ("reboot", reboot->command());
        ASSERT_NE(nullptr, reboot->question());
        const auto *counter = dynamic_cast<const MenuConfig::CounterScreenConfig *>(root->find("Settings.Display.BacklightTime"));
        ASSERT_NE(nullptr, counter);
        EXPECT_EQ(60, counter->end());
        EXPECT_NE(nullptr, counter->endLabel());
        const auto *language = dynamic_cast<const MenuConfig::RadioButtonScreenConfig *>(root->find("Settings.Language"));
        ASSERT_NE(nullptr, language);
        EXPECT_EQ(2u, language->items().size());
        const auto *keyboard = dynamic_cast<const MenuConfig::KeyBoardLayoutBtnCfg *>(root->buttons().at("buttonChangeKeyboard"));
        ASSERT_NE(nullptr, keyboard);
        // The layouts are compared with their order, not just as a set of numbers.
        EXPECT_EQ((std::vector<int>{0, 2, 1}), keyboard->layouts().at(0));
        EXPECT_EQ((std::vector<int>{2, 1}), keyboard->layouts().at(1));

        // A language switch relabels the model in place.
        const std::string *menu = root->entry()->label();
        // The label's address was taken before the reload and is read after it. Localization
        // therefore has to change the text inside the existing strings; new strings would leave
        // the whole model pointing at old ones.
        ASSERT_TRUE(Localization::instance().reload(phone_test::rootPath("/etc/quillon/loc_ru.yaml")));
        EXPECT_EQ("\xD0\x9C\xD0\xB5\xD0\xBD\xD1\x8E", *menu);  // "Menu" in Russian
        // Covers the log written since the parse, so a key of this menu that the Russian file
        // lacks shows up here.
        EXPECT_EQ(std::string::npos, log.take().find("not found")) << "every key translated";
        // Puts English back for the rest of this round and for the next menu, and shows that
        // switching works in both directions.
        ASSERT_TRUE(Localization::instance().reload(phone_test::rootPath("/etc/quillon/loc_eng.yaml")));
        EXPECT_EQ("Menu", *menu);
        // Last in the round, since root, menu and the screen pointers above all lead into the
        // model it deletes.
        parser.deleteScreens();
    }
}

}  // namespace
