// The menu description's sections, read by position.
#include "menumanager/parser/MenuParser.h"

#include <cstring>

#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/ParserExeception.h"

namespace {

const char kLogSource[] = "menumanager/parser/MenuParser";

// The node names of a tree entry: "::" becomes the parent's name and "."; a placeholder
// stands for the consoles 1-3 or the accounts 1-8.
std::vector<std::string> expandName(std::string name, const std::string &parent)
{
    size_t colons = name.find("::");
    if (colons != std::string::npos)
        name.replace(colons, 2, parent + ".");
    const struct {
        const char *placeholder;
        int count;
    } kinds[] = {{"{NUM_CONSOLES}", 3}, {"{NUM_ACCOUNTS}", 8}};
    for (const auto &k : kinds) {
        size_t at = name.find(k.placeholder);
        if (at == std::string::npos)
            continue;
        std::vector<std::string> names;
        for (int i = 1; i <= k.count; i++)
            names.push_back(std::string(name).replace(at, strlen(k.placeholder), std::to_string(i)));
        return names;
    }
    return {name};
}

}  // namespace

void MenuParser::fail(const YAML::Node &at, const char *function, const std::string &expected,
                      const std::string &found) const
{
    YAML::Mark mark = at.Mark();
    throw Parser::EExpected(m_file, mark.line + 1, mark.column + 1, function, expected, found);
}

YAML::Node MenuParser::keyAt(const YAML::Node &map, size_t index, const char *expected, const char *function) const
{
    if (!map.IsMap())
        fail(map, function, expected, "");
    size_t i = 0;
    for (const auto &entry : map) {
        if (i++ != index)
            continue;
        std::string key = entry.first.as<std::string>();
        if (key != expected)
            fail(entry.first, function, expected, key);
        return entry.second;
    }
    fail(map, function, expected, "");
}

void MenuParser::parse(const std::string &path)
{
    m_file = path;
    YAML::Node doc = YAML::LoadFile(path);
    YAML::Node tree = keyAt(doc, 0, "screensTree", "parse");
    YAML::Node buttons = keyAt(doc, 1, "buttons", "parse");
    YAML::Node screens = keyAt(doc, 2, "screens", "parse");
    YAML::Node root = keyAt(doc, 3, "root", "parse");

    std::vector<std::string> top = parseScreensTree(tree, "");
    if (top.empty())
        fail(tree, "parseScreensTree", "a top-level screen", "");
    m_entryName = top.front();
    parseButtons(buttons);
    parseScreens(screens);
    parseRoot(root);
}

std::vector<std::string> MenuParser::parseScreensTree(const YAML::Node &map, const std::string &parent)
{
    std::vector<std::string> created;
    if (!map.IsMap())
        return created;
    for (const auto &entry : map) {
        for (const std::string &name : expandName(entry.first.as<std::string>(), parent)) {
            if (m_nodes.count(name)) {
                YAML::Mark mark = entry.first.Mark();
                throw Parser::ETokenExist(m_file, mark.line + 1, mark.column + 1, "parseScreensTree", "screen", name);
            }
            auto node = std::make_shared<MenuConfig::TreeNode>();
            node->name = name;
            node->row = static_cast<int>(created.size());
            m_nodes[name] = node;
            created.push_back(name);
            node->children = parseScreensTree(entry.second, name);
        }
    }
    return created;
}

void MenuParser::parseButtons(const YAML::Node &map)
{
    if (!map.IsMap())
        return;
    for (const auto &entry : map) {
        keyAt(entry.second, 0, "type", "parseButton");
        m_buttons.push_back(entry.first.as<std::string>());
    }
}

void MenuParser::parseScreens(const YAML::Node &map)
{
    if (!map.IsMap())
        return;
    for (const auto &entry : map) {
        for (const std::string &name : expandName(entry.first.as<std::string>(), "")) {
            MenuConfig::MenuScreen *screen = parseScreen(name, entry.second);
            if (!screen)
                continue;
            MenuConfig::ScreenMap &target = m_nodes.count(name) ? m_treeScreens : m_freeScreens;
            auto old = target.find(name);
            if (old != target.end())
                delete old->second;
            target[name] = screen;
        }
    }
}

MenuConfig::MenuScreen *MenuParser::parseScreen(const std::string &name, const YAML::Node &screen)
{
    // An empty entry, or one with only a head, is no screen.
    if (!screen.IsMap() || screen.size() < 2)
        return nullptr;
    YAML::Node head = keyAt(screen, 0, "head", "parseScreen");
    YAML::Node label = keyAt(head, 0, "label", "parseHeadScreen");
    YAML::Node body = keyAt(screen, 1, "body", "parseScreen");
    YAML::Node type = keyAt(body, 0, "typeScreen", "parseBodyScreen");

    std::shared_ptr<MenuConfig::TreeNode> node;
    auto it = m_nodes.find(name);
    if (it != m_nodes.end()) {
        node = it->second;
    } else {
        node = std::make_shared<MenuConfig::TreeNode>();
        node->name = name;
    }
    const char *text = Localization::instance().value(label.as<std::string>());
    return new MenuConfig::MenuScreen(node, MenuConfig::ConfigObject::typeFromString(type.as<std::string>()), text);
}

void MenuParser::parseRoot(const YAML::Node &map)
{
    keyAt(map, 0, "typeScreen", "parseRoot");
    auto node = std::make_shared<MenuConfig::TreeNode>();
    node->name = "root";
    auto entry = m_treeScreens.find(m_entryName);
    if (entry != m_treeScreens.end())
        m_entry = dynamic_cast<MenuConfig::MenuScreen *>(entry->second);
    m_ownedRoot.reset(new MenuConfig::RootScreen(node, m_treeScreens, m_freeScreens, m_entry));
    m_root = m_ownedRoot.get();
    ULOG_DEBUG("Menu: %zu tree screens, %zu free screens, %zu buttons", m_treeScreens.size(), m_freeScreens.size(),
               m_buttons.size());
}

MenuParser::~MenuParser()
{
    for (auto &s : m_freeScreens)
        delete s.second;
}

void MenuParser::deleteScreens()
{
    for (auto &s : m_treeScreens)
        delete s.second;
    m_treeScreens.clear();
}
