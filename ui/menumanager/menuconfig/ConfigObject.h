// The menu model as far as the core needs it: tree nodes, the configuration object of each
// screen (type, node, label), the menu screen and the root with its screen maps. The menu
// description's own subsystem grows these classes in place.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MenuConfig {

// The screen type keywords of the menu description; the value is the position.
using ScreenType = int;
constexpr ScreenType kScreenTypeUnknown = 88;

struct TreeNode {
    std::string name;
    int row = -1;  // place among the parent's children; -1 for free screens and the root
    std::vector<std::string> children;
};

class ConfigObject {
public:
    ConfigObject(std::shared_ptr<TreeNode> node, ScreenType type, const char *label)
        : m_treeNode(std::move(node)), m_type(type), m_label(label)
    {
    }
    virtual ~ConfigObject() = default;

    ScreenType type() const { return m_type; }
    const std::shared_ptr<TreeNode> &treeNode() const { return m_treeNode; }
    // The localised text of the head label, or null (owned by Localization).
    const char *label() const { return m_label; }
    std::string typeName() const;

    // The keyword to the type: 88 for "unknown" and (with an error line) for other texts.
    static ScreenType typeFromString(const std::string &keyword);
    // The type to its keyword: "" (with an error line) outside 0-88.
    static std::string typeToString(ScreenType type);

private:
    std::shared_ptr<TreeNode> m_treeNode;
    ScreenType m_type;
    const char *m_label;
};

// The configuration every screen constructor takes.
class MenuScreen : public ConfigObject {
public:
    using ConfigObject::ConfigObject;
};

using ScreenMap = std::map<std::string, ConfigObject *>;

// The idle screen and the screens of the description: those in the menu tree and the free
// ones, looked up by name.
class RootScreen : public ConfigObject {
public:
    RootScreen(std::shared_ptr<TreeNode> node, ScreenMap screens, ScreenMap freeScreens, MenuScreen *entry)
        : ConfigObject(std::move(node), kScreenTypeUnknown, nullptr), m_screens(std::move(screens)),
          m_freeScreens(std::move(freeScreens)), m_entry(entry)
    {
    }
    const ScreenMap &screens() const { return m_screens; }
    const ScreenMap &freeScreens() const { return m_freeScreens; }
    // The first top-level node's screen: the menu that the idle screen opens.
    MenuScreen *entryScreen() const { return m_entry; }
    // The screen of name, tree screens first; null when none.
    ConfigObject *find(const std::string &name) const;

private:
    ScreenMap m_screens;
    ScreenMap m_freeScreens;
    MenuScreen *m_entry;
};

}  // namespace MenuConfig
