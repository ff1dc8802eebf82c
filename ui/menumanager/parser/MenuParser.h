// Reads the menu description (YAML) into the menu model: the tree of menu screens, the
// buttons, every screen with its typed configuration and soft keys, and the root (the idle
// screen) that hands all of them to the program. Each section's keys are read by position.
// Throws Parser::ParserExeception for the description's own faults and lets yaml-cpp's
// exceptions (unreadable file, syntax, conversions) through. Main thread, once at start-up.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

class MenuParser {
public:
    MenuParser() = default;
    // Frees every object the parser made; the model must not be read afterwards.
    ~MenuParser();
    MenuParser(const MenuParser &) = delete;
    MenuParser &operator=(const MenuParser &) = delete;

    // Reads path; throws on the first fault (objects built until then stay with the parser).
    void parse(const std::string &path);
    // The root of the last successful parse; null before.
    MenuConfig::RootScreen *rootScreen() const { return m_root; }
    // Deletes the tree screens' configurations and empties their table.
    void deleteScreens();

private:
    // The keys of one section, in document order.
    struct Section {
        explicit Section(const YAML::Node &map);
        bool atEnd() const { return it == end; }
        YAML::Node node;
        YAML::const_iterator it;
        YAML::const_iterator end;
    };
    // The value under the section's next key, which must be expected; the section steps on.
    static YAML::Node take(Section &section, const char *expected, const std::string &source);

    std::vector<std::string> parseScreensTree(const YAML::Node &map, const std::string &parent);
    void createTreeNode(const std::string &name, int row, std::vector<std::string> &names,
                        const std::pair<YAML::Node, YAML::Node> &entry);
    void parseButtons(const YAML::Node &map);
    MenuConfig::ButtonConfig *parseButton(const std::string &name, const YAML::Node &map);
    void parseScreens(const YAML::Node &map);
    void addScreen(const YAML::Node &value, const std::string &name);
    MenuConfig::MenuScreen *parseScreen(const YAML::Node &map);
    const std::string *parseHeadScreen(const YAML::Node &map);
    MenuConfig::MenuScreen *parseBodyScreen(const YAML::Node &map);
    MenuConfig::MenuScreen *parseBodyCounterScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyTimeZoneScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyQuestionScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyCommandQuestionScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyRingtonesScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyCheckBoxScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyRadioButtonScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyInputScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyInfoEnumScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyRebootingScreen(Section &body);
    MenuConfig::MenuScreen *parseBodyUpgradeFWScreen(Section &body);
    // The "text" of a message body (null not allowed).
    static const std::string *messageText(Section &body, const std::string &source);
    void parseRadioButtons(const YAML::Node &map, MenuConfig::RadioButtonScreenConfig *config);
    void parseInfoButtons(const YAML::Node &map, MenuConfig::InfoEnumCfgObj *config);
    void parseBottomScreen(const YAML::Node &map, MenuConfig::ScreenConfig *screen);
    MenuConfig::ScreenButtonMap parseScreenButtons(const YAML::Node &sequence);
    MenuConfig::KeyStateMap parseDefaultState(const YAML::Node &map, const MenuConfig::ScreenButtonMap &buttons);
    MenuConfig::RootScreen *parseRoot(const YAML::Node &map);
    MenuConfig::IconMap parseListIcons(const YAML::Node &map);
    MenuConfig::Icon parseIcon(const YAML::Node &map);

    // A configuration address with the expansion's numbers put in.
    std::string address(const YAML::Node &value);
    // The text with the first placeholder replaced by the number of the expansion being
    // read; outside such an expansion it is left as written (with a warning).
    std::string replaceNumAccounts(const std::string &text) const;
    std::string replaceNumConsoles(const std::string &text) const;

    std::string m_file;
    MenuConfig::MenuScreen *m_entry = nullptr;
    MenuConfig::RootScreen *m_root = nullptr;
    MenuConfig::ScreenMap m_treeScreens;
    MenuConfig::ScreenMap m_freeScreens;
    MenuConfig::ButtonMap m_buttons;
    std::map<std::string, std::shared_ptr<MenuConfig::TreeNode>> m_treeNodes;
    // The number of the expansion being read (1-8, 1-3); 0 outside one.
    int m_account = 0;
    int m_console = 0;
};
