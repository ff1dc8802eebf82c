// The menu model: tree nodes, root icons and the configuration of every screen (label,
// type, soft keys, configuration address) up to the root, which holds the model's tables.
// Built once by the parser, read-only afterwards; labels point into Localization and follow
// a language switch in place.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menumanager/menuconfig/Vocabulary.h"

namespace MenuConfig {

class ButtonConfig;
class ConfigObject;

// One node of the menu tree, shared by the parser's node table and the screen bound to it.
class TreeNode {
public:
    explicit TreeNode(std::string name, int row = -1) : m_name(std::move(name)), m_row(row) {}

    const std::string &name() const { return m_name; }
    // The place among the parent's children from 0; -1 for free screens and the root.
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    const std::vector<std::string> &children() const { return m_children; }
    void setChildren(const std::vector<std::string> &children) { m_children = children; }
    void dump() const;

private:
    std::string m_name;
    int m_row;
    std::vector<std::string> m_children;
};

// One icon of the idle screen.
class Icon {
public:
    const std::string &file() const { return m_file; }
    void setFile(const std::string &file) { m_file = file; }
    int x() const { return m_x; }
    void setX(int x) { m_x = x; }
    int y() const { return m_y; }
    void setY(int y) { m_y = y; }

private:
    std::string m_file;
    int m_x = -1;
    int m_y = -1;
};

using ScreenMap = std::map<std::string, ConfigObject *>;
using ButtonMap = std::map<std::string, ButtonConfig *>;
// A screen's soft keys: the buttons of the global table its bottom lists.
using ScreenButtonMap = std::map<std::string, const ButtonConfig *>;
// A screen's default state: the button name each key shows when the screen opens.
using KeyStateMap = std::map<Key, std::string>;
using IconMap = std::map<std::string, Icon>;

class ConfigObject {
public:
    ConfigObject() = default;
    explicit ConfigObject(std::shared_ptr<TreeNode> node) : m_treeNode(std::move(node)) {}
    virtual ~ConfigObject() = default;
    ConfigObject(const ConfigObject &) = delete;
    ConfigObject &operator=(const ConfigObject &) = delete;

    // May be empty.
    std::shared_ptr<TreeNode> treeNode() const { return m_treeNode; }
    void setTreeNode(std::shared_ptr<TreeNode> node) { m_treeNode = std::move(node); }
    // The head label's text in the current language, or null; owned by Localization.
    const std::string *label() const { return m_label; }
    void setLabel(const std::string *label) { m_label = label; }
    ScreenType type() const { return m_type; }
    void setType(ScreenType type) { m_type = type; }
    std::string typeName() const { return screenTypeName(m_type); }
    virtual void dump() const;

    static ScreenType typeFromString(const std::string &keyword) { return screenTypeFromString(keyword); }
    static std::string typeToString(ScreenType type) { return screenTypeName(type); }

private:
    std::shared_ptr<TreeNode> m_treeNode;
    const std::string *m_label = nullptr;
    ScreenType m_type = kScreenUnknown;
};

// A screen with a soft-key bar.
class ScreenConfig : public ConfigObject {
public:
    using ConfigObject::ConfigObject;

    const ScreenButtonMap &buttons() const { return m_buttons; }
    void setButtons(const ScreenButtonMap &buttons) { m_buttons = buttons; }
    const KeyStateMap &defaultState() const { return m_defaultState; }
    void setDefaultState(const KeyStateMap &state) { m_defaultState = state; }

private:
    ScreenButtonMap m_buttons;
    KeyStateMap m_defaultState;
};

// The configuration every screen constructor takes: a screen with at most one
// configuration address, split from the description's dataFromConfig.
class MenuScreen : public ScreenConfig {
public:
    using ScreenConfig::ScreenConfig;

    // Splits at the last "."; a text without any "." names no address (logged).
    void setDataFromConfig(const std::string &address);
    std::string configNode() const { return m_configNode; }
    std::string configParam() const { return m_configParam; }

protected:
    void copyAddress(const MenuScreen &other)
    {
        m_configNode = other.m_configNode;
        m_configParam = other.m_configParam;
    }

private:
    std::string m_configNode;
    std::string m_configParam;
};

// The idle screen and the owner of the model's tables (the maps hold borrowed pointers).
class RootScreen : public ScreenConfig {
public:
    explicit RootScreen(std::shared_ptr<TreeNode> node) : ScreenConfig(std::move(node)) {}

    // The first top-level node's screen: the menu the idle screen opens; may be null.
    MenuScreen *entry() const { return m_entry; }
    void setEntry(MenuScreen *entry) { m_entry = entry; }
    const ScreenMap &screens() const { return m_screens; }
    void setScreens(const ScreenMap &screens) { m_screens = screens; }
    const ScreenMap &freeScreens() const { return m_freeScreens; }
    void setFreeScreens(const ScreenMap &screens) { m_freeScreens = screens; }
    const ButtonMap &buttons() const { return m_allButtons; }
    void setButtons(const ButtonMap &buttons) { m_allButtons = buttons; }
    const IconMap &icons() const { return m_icons; }
    void setIcons(const IconMap &icons) { m_icons = icons; }
    // The root's own soft keys (its bottom section).
    const ScreenButtonMap &bottomButtons() const { return ScreenConfig::buttons(); }
    // The screen of name, tree screens first; null when none.
    ConfigObject *find(const std::string &name) const;

private:
    MenuScreen *m_entry = nullptr;
    ScreenMap m_screens;
    ScreenMap m_freeScreens;
    ButtonMap m_allButtons;
    IconMap m_icons;
};

}  // namespace MenuConfig
