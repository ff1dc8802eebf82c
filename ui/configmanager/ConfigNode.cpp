// Values and observers of one configuration node.
#include "configmanager/ConfigNode.h"

#include <algorithm>

#include "log/Log.h"

namespace {
// Keeps the values of one node by parameter name, beside two kinds of observer list: one for the
// node as a whole and one for each parameter. Replacing a value leaves the observers alone.
// Attaching to a parameter requires that it exists, so RConfiguration keeps early subscriptions
// aside until setValue has created it.
const char kLogSource[] = "configmanager/ConfigNode";

void eraseAll(ObserverList &list, ObserverToken observer)
{
    // std::remove only shifts the kept tokens forward, in their order; erase then cuts off the
    // tail. An absent token changes nothing.
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}
}  // namespace

ConfigNode::ConfigNode(const std::string &param, const std::string &value)
{
    m_params[param].value = value;
}

bool ConfigNode::getValue(const std::string &param, std::string &out) const
{
    auto it = m_params.find(param);
    if (it == m_params.end())
        return false;
    out = it->second.value;
    return true;
}

void ConfigNode::setValue(const std::string &param, const std::string &value)
{
    m_params[param].value = value;
}

void ConfigNode::attachObserver(ObserverToken observer)
{
    m_observers.push_back(observer);
}

bool ConfigNode::attachObserver(const std::string &param, ObserverToken observer)
{
    auto it = m_params.find(param);
    if (it == m_params.end()) {
        ULOG_ERROR("Param not found: %s", param.c_str());
        return false;
    }
    it->second.observers.push_back(observer);
    return true;
}

void ConfigNode::detachObserver(ObserverToken observer)
{
    eraseAll(m_observers, observer);
}

bool ConfigNode::detachObserver(const std::string &param, ObserverToken observer)
{
    auto it = m_params.find(param);
    if (it == m_params.end()) {
        ULOG_ERROR("Param not found: %s", param.c_str());
        return false;
    }
    eraseAll(it->second.observers, observer);
    return true;
}

bool ConfigNode::getObservers(const std::string &param, ObserverList &out) const
{
    auto it = m_params.find(param);
    if (it == m_params.end()) {
        ULOG_ERROR("Param not found: %s", param.c_str());
        return false;
    }
    // Replaces whatever out held; when the parameter is missing, out stays untouched.
    out = it->second.observers;
    return true;
}
