// The program's copy of its configuration subtrees and the registry of configuration
// observers per node and per parameter. "ConfigManagerTh" is the only writer; every thread
// may read. One mutex makes each operation atomic.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "configmanager/ConfigNode.h"

class RConfiguration {
public:
    // Thrown by getString for a missing node or parameter.
    class Exeception {
    public:
        explicit Exeception(const std::string &param) : m_param(param) {}
        std::string message() const { return "Param not found: " + m_param; }

    private:
        std::string m_param;
    };

    static RConfiguration &instance();

    bool hasNode(const std::string &node) const;
    // A copy of the value; throws Exeception (after a warning) when it is missing.
    std::string getString(const std::string &node, const std::string &param) const;
    // std::stoi of the value; false (out untouched) when missing, not a number or too large.
    bool getInt(const std::string &node, const std::string &param, int &out) const;
    // out = 1 for exactly "true", else 0; false (out untouched) when missing.
    bool getBool(const std::string &node, const std::string &param, int &out) const;
    static std::optional<int> optionalInt(const std::string &node, const std::string &param);
    static std::optional<bool> optionalBool(const std::string &node, const std::string &param);
    static std::optional<std::string> optionalString(const std::string &node, const std::string &param);

    // Creates the node and parameter when missing, then replaces the value; observers stay.
    // A subscription waiting for this key is honoured now.
    void setValue(const std::string &node, const std::string &param, const std::string &value);

    // Node level when param is empty. A key that has not arrived is logged as missing and
    // kept: it is attached when the key arrives (getters still treat the key as missing).
    // A node-level attach to an absent list entry (or list base) makes it at once.
    void attachObserver(const std::string &node, ObserverToken observer);
    void attachObserver(const std::string &node, const std::string &param, ObserverToken observer);
    void detachObserver(const std::string &node, ObserverToken observer);
    void detachObserver(const std::string &node, const std::string &param, ObserverToken observer);
    // Copies of the node's or the parameter's observer list; false when missing.
    bool getObservers(const std::string &node, ObserverList &out) const;
    bool getObservers(const std::string &node, const std::string &param, ObserverList &out) const;

    // Paths inside the saved Wi-Fi networks list, which is kept without gaps.
    static bool isDynamicNode(const std::string &node);
    // Paths inside a numbered list: the dynamic one above, or the saved Bluetooth devices,
    // whose entries keep their numbers. A list's base path is observed for all its entries.
    static bool isListNode(const std::string &node);
    // Drops the node with its values and observers (a deleted entry of a list with gaps).
    void removeNode(const std::string &node);
    // Removes base + index and moves the entries behind it down by one, with their values
    // and observers, so the list keeps no gap.
    void removeDynamicNode(const std::string &base, int index);

    // Subscriptions waiting for their key (for tests and the dump).
    size_t pendingCount() const;

private:
    RConfiguration() = default;

    struct Pending {
        std::string node;
        std::string param;  // empty: the whole node
        ObserverToken observer;
    };
    void keepPending(const std::string &node, const std::string &param, ObserverToken observer);
    void honourPending(const std::string &node);
    void dropPending(const std::string &node, const std::string &param, ObserverToken observer);

    mutable std::mutex m_lock;  // guards m_nodes and m_pending
    std::map<std::string, ConfigNode> m_nodes;
    std::vector<Pending> m_pending;
};
