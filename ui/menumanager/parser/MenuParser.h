// Reads the menu description (YAML) into the menu model: the four sections in order, the
// tree of menu screens, and of each screen its name, head label and body type. Throws
// Parser::ParserExeception for the description's own errors and lets yaml-cpp's through.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "menumanager/menuconfig/ConfigObject.h"

class MenuParser {
public:
    MenuParser() = default;
    // Frees the free screens and the root; the tree screens go with deleteScreens. The
    // parser lives as long as the window that reads the model.
    ~MenuParser();
    MenuParser(const MenuParser &) = delete;
    MenuParser &operator=(const MenuParser &) = delete;

    void parse(const std::string &path);
    // The root of the last successful parse; null before.
    MenuConfig::RootScreen *rootScreen() const { return m_root; }
    // Deletes the tree screens' configurations (once, when the program ends).
    void deleteScreens();

private:
    // The value of the index-th key of map, which must be expected.
    YAML::Node keyAt(const YAML::Node &map, size_t index, const char *expected, const char *function) const;
    std::vector<std::string> parseScreensTree(const YAML::Node &map, const std::string &parent);
    void parseButtons(const YAML::Node &map);
    void parseScreens(const YAML::Node &map);
    MenuConfig::MenuScreen *parseScreen(const std::string &name, const YAML::Node &screen);
    void parseRoot(const YAML::Node &map);
    [[noreturn]] void fail(const YAML::Node &at, const char *function, const std::string &expected,
                           const std::string &found) const;

    std::string m_file;
    std::string m_entryName;
    MenuConfig::MenuScreen *m_entry = nullptr;
    MenuConfig::RootScreen *m_root = nullptr;
    MenuConfig::ScreenMap m_treeScreens;
    MenuConfig::ScreenMap m_freeScreens;
    std::vector<std::string> m_buttons;
    std::unique_ptr<MenuConfig::RootScreen> m_ownedRoot;
    std::map<std::string, std::shared_ptr<MenuConfig::TreeNode>> m_nodes;
};
