// The menu model's dumps, the configuration address split and the root's lookup.
#include "menumanager/menuconfig/ConfigObject.h"

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/menuconfig/ConfigObject";
}

namespace MenuConfig {

void TreeNode::dump() const
{
    ULOG_DEBUG("Name: %s; Row: %d", m_name.c_str(), m_row);
    ULOG_DEBUG("Childs: %d", static_cast<int>(m_children.size()));
    for (const std::string &child : m_children)
        ULOG_DEBUG("Child name: %s", child.c_str());
}

void ConfigObject::dump() const
{
    ULOG_DEBUG("\n");
    if (m_treeNode)
        m_treeNode->dump();
    ULOG_DEBUG("Label: %s", m_label ? m_label->c_str() : "");
    ULOG_DEBUG("Type: %s", typeName().c_str());
}

void MenuScreen::setDataFromConfig(const std::string &address)
{
    const size_t dot = address.rfind('.');
    if (dot == std::string::npos) {
        // Without a node the screen would read a parameter of no node at all.
        if (!address.empty())
            ULOG_ERROR("dataFromConfig \"%s\" names no node and parameter", address.c_str());
        m_configNode.clear();
        m_configParam.clear();
        return;
    }
    m_configNode = address.substr(0, dot);
    m_configParam = address.substr(dot + 1);
}

ConfigObject *RootScreen::find(const std::string &name) const
{
    auto it = m_screens.find(name);
    if (it != m_screens.end())
        return it->second;
    it = m_freeScreens.find(name);
    return it != m_freeScreens.end() ? it->second : nullptr;
}

}  // namespace MenuConfig
