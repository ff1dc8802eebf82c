// The configuration value store.
#include "configmanager/RConfiguration.h"

#include <stdexcept>

#include "log/Log.h"

namespace {
// Holds the nodes by full path behind one mutex, together with the subscriptions that came before
// their node or parameter existed. setValue creates nodes and parameters and then attaches the
// waiting subscriptions that fit; detaching clears waiting and attached ones alike. The typed
// reads rest on getString and turn its exception into false or an empty optional. List entries go
// either by removeNode, which leaves a gap, or by removeDynamicNode, which moves the later ones
// down.
const char kLogSource[] = "configmanager/RConfiguration";
// Numbered lists kept without gaps (the configuration daemon renumbers them on deletion).
const char *const kDynamicBases[] = {"config.Network.WiFi.SavedNetworks.Network"};
// Numbered lists whose entries keep their numbers: a deleted one leaves a gap.
const char *const kSlotBases[] = {"config.UserInterface.Bluetooth.SavedDevices.Device"};
}  // namespace

RConfiguration &RConfiguration::instance()
{
    // Never deleted, so the store remains usable while other static objects are destroyed at exit.
    static RConfiguration *store = new RConfiguration;
    return *store;
}

bool RConfiguration::hasNode(const std::string &node) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nodes.count(node) != 0;
}

std::string RConfiguration::getString(const std::string &node, const std::string &param) const
{
    {
        // The lock covers the lookup alone; the warning and the throw below happen after it is
        // released.
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_nodes.find(node);
        std::string value;
        if (it != m_nodes.end() && it->second.getValue(param, value))
            return value;
    }
    ULOG_WARNING("Node: '%s'; Param: '%s' not found", node.c_str(), param.c_str());
    throw Exeception(param);
}

bool RConfiguration::getInt(const std::string &node, const std::string &param, int &out) const
{
    std::string text;
    try {
        text = getString(node, param);
    } catch (const Exeception &e) {
        ULOG_WARNING("%s", e.message().c_str());
        return false;
    }
    try {
        // std::stoi reads the leading number and ignores the rest: "12ab" gives 12. Text without a
        // number, the empty one included, and a number beyond int both throw; out then keeps its
        // old value.
        out = std::stoi(text);
        return true;
    } catch (const std::invalid_argument &e) {
        ULOG_ERROR("%s", e.what());
    } catch (const std::out_of_range &e) {
        ULOG_ERROR("%s", e.what());
    }
    return false;
}

bool RConfiguration::getBool(const std::string &node, const std::string &param, int &out) const
{
    try {
        // Only the exact text "true" gives 1. Any other stored text, such as "True" or "1", gives
        // 0 and still counts as success; false is returned only for a missing parameter.
        out = getString(node, param) == "true" ? 1 : 0;
        return true;
    } catch (const Exeception &e) {
        ULOG_WARNING("%s", e.message().c_str());
        return false;
    }
}

std::optional<int> RConfiguration::optionalInt(const std::string &node, const std::string &param)
{
    std::optional<std::string> text = optionalString(node, param);
    if (!text)
        return std::nullopt;
    try {
        // A missing parameter and a text that is no number both end as nullopt, so the caller
        // cannot tell them apart except by the log.
        return std::stoi(*text);
    } catch (const std::invalid_argument &e) {
        ULOG_ERROR("%s", e.what());
    } catch (const std::out_of_range &e) {
        ULOG_ERROR("%s", e.what());
    }
    return std::nullopt;
}

std::optional<bool> RConfiguration::optionalBool(const std::string &node, const std::string &param)
{
    std::optional<std::string> text = optionalString(node, param);
    if (!text)
        return std::nullopt;
    return *text == "true";
}

std::optional<std::string> RConfiguration::optionalString(const std::string &node, const std::string &param)
{
    try {
        return instance().getString(node, param);
    } catch (const Exeception &) {
        return std::nullopt;
    }
}

void RConfiguration::setValue(const std::string &node, const std::string &param, const std::string &value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end())
        m_nodes.emplace(node, ConfigNode(param, value));
    else
        it->second.setValue(param, value);
    // Done under the same lock as the insertion, so no other thread sees the new node or parameter
    // without its waiting observers.
    if (!m_pending.empty())
        honourPending(node);
}

void RConfiguration::attachObserver(const std::string &node, ObserverToken observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_nodes.find(node);
    if (it != m_nodes.end()) {
        it->second.attachObserver(observer);
        return;
    }
    // The path of a list without a number may have no values of its own, so an empty node is made
    // to carry the observers. hasNode is true for it from then on.
    if (isListNode(node)) {
        m_nodes[node].attachObserver(observer);
        return;
    }
    ULOG_ERROR("Node: %s not found", node.c_str());
    // An empty parameter marks a waiting subscription to the whole node.
    keepPending(node, std::string(), observer);
}

void RConfiguration::attachObserver(const std::string &node, const std::string &param, ObserverToken observer)
{
    // Handed over before the lock is taken: the other overload locks the same mutex, which is not
    // recursive.
    if (param.empty()) {
        attachObserver(node, observer);
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end()) {
        ULOG_ERROR("Node: %s not found", node.c_str());
        keepPending(node, param, observer);
        return;
    }
    // False means that the node exists but the parameter does not yet; the subscription then waits
    // just as for a missing node.
    if (!it->second.attachObserver(param, observer))
        keepPending(node, param, observer);
}

void RConfiguration::detachObserver(const std::string &node, ObserverToken observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Must come before the lookup, which returns early for a missing node: that is the very case
    // in which the subscription may still be waiting, and it would otherwise be attached later.
    dropPending(node, std::string(), observer);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end()) {
        ULOG_ERROR("Node: %s not found", node.c_str());
        return;
    }
    it->second.detachObserver(observer);
}

void RConfiguration::detachObserver(const std::string &node, const std::string &param, ObserverToken observer)
{
    if (param.empty()) {
        detachObserver(node, observer);
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    dropPending(node, param, observer);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end()) {
        ULOG_ERROR("Node: %s not found", node.c_str());
        return;
    }
    it->second.detachObserver(param, observer);
}

bool RConfiguration::getObservers(const std::string &node, ObserverList &out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end())
        return false;
    // The caller gets a copy and can walk it after the lock is released, while others attach or
    // detach.
    out = it->second.getObservers();
    return true;
}

bool RConfiguration::getObservers(const std::string &node, const std::string &param, ObserverList &out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_nodes.find(node);
    if (it == m_nodes.end())
        return false;
    return it->second.getObservers(param, out);
}

bool RConfiguration::isDynamicNode(const std::string &node)
{
    // The base may stand anywhere in the path, so the list itself, its numbered entries and the
    // nodes below them all match.
    for (const char *base : kDynamicBases)
        if (node.find(base) != std::string::npos)
            return true;
    return false;
}

bool RConfiguration::isListNode(const std::string &node)
{
    if (isDynamicNode(node))
        return true;
    for (const char *base : kSlotBases)
        if (node.find(base) != std::string::npos)
            return true;
    return false;
}

void RConfiguration::removeNode(const std::string &node)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The observers attached to the node go with it.
    m_nodes.erase(node);
}

void RConfiguration::removeDynamicNode(const std::string &base, int index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 1) {
        ULOG_ERROR("Invalid index of dynamic node: '%d'", index);
        return;
    }
    // If the entry is not there, nothing is moved, so a repeated removal of the last entry does no
    // harm to the others.
    auto gone = m_nodes.find(base + std::to_string(index));
    if (gone == m_nodes.end())
        return;
    m_nodes.erase(gone);
    // Moves each later entry down by one until the first missing number. Removing 2 from 1, 2, 3,
    // 4 turns 3 into 2 and 4 into 3, and the loop ends at 5.
    for (int k = index + 1;; k++) {
        auto next = m_nodes.find(base + std::to_string(k));
        if (next == m_nodes.end())
            break;
        // The node moves as a whole, observers included: whoever watched entry 3 now watches entry
        // 2. The target number is free, since its node was erased in the step before.
        ConfigNode moved = std::move(next->second);
        m_nodes.erase(next);
        m_nodes[base + std::to_string(k - 1)] = std::move(moved);
    }
}

size_t RConfiguration::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending.size();
}

void RConfiguration::keepPending(const std::string &node, const std::string &param, ObserverToken observer)
{
    m_pending.push_back({node, param, observer});
}

// Called under the lock after node or one of its parameters came into being.
void RConfiguration::honourPending(const std::string &node)
{
    // The node must exist, as the iterator is used unchecked; setValue has just stored into it.
    auto it = m_nodes.find(node);
    for (auto p = m_pending.begin(); p != m_pending.end();) {
        // A subscription to a parameter waits for that parameter: a first value for "Mode" creates
        // the node but leaves one for "Enable" waiting.
        if (p->node != node || (!p->param.empty() && !it->second.hasParam(p->param))) {
            ++p;
            continue;
        }
        if (p->param.empty())
            it->second.attachObserver(p->observer);
        else
            it->second.attachObserver(p->param, p->observer);
        ULOG_DEBUG("Waiting subscription to %s,%s attached", p->node.c_str(), p->param.c_str());
        // erase returns the next element, so the walk goes on without skipping one, and
        // subscriptions are attached in the order in which they came.
        p = m_pending.erase(p);
    }
}

void RConfiguration::dropPending(const std::string &node, const std::string &param, ObserverToken observer)
{
    for (auto p = m_pending.begin(); p != m_pending.end();) {
        // All three must match, so a waiting subscription to the whole node survives the detaching
        // of a single parameter. Repeated entries are all removed.
        if (p->node == node && p->param == param && p->observer == observer)
            p = m_pending.erase(p);
        else
            ++p;
    }
}
