// One node of the configuration store: its parameters with their values and observers, and
// the observers of the whole node. Not locked: RConfiguration guards it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "configmanager/IObserver.h"

using ObserverList = std::vector<ObserverToken>;

struct ConfigParam {
    std::string value;
    ObserverList observers;  // in the order of attachment, repeats allowed
};

class ConfigNode {
public:
    ConfigNode() = default;
    ConfigNode(const std::string &param, const std::string &value);

    // False without a log when the parameter is missing.
    bool getValue(const std::string &param, std::string &out) const;
    bool hasParam(const std::string &param) const { return m_params.count(param) != 0; }
    // Inserts the parameter with no observers, or replaces only its value.
    void setValue(const std::string &param, const std::string &value);

    void attachObserver(ObserverToken observer);
    // False (after "Param not found: %s") when the parameter is missing.
    bool attachObserver(const std::string &param, ObserverToken observer);
    // Removes every occurrence.
    void detachObserver(ObserverToken observer);
    bool detachObserver(const std::string &param, ObserverToken observer);
    ObserverList getObservers() const { return m_observers; }
    bool getObservers(const std::string &param, ObserverList &out) const;

private:
    std::map<std::string, ConfigParam> m_params;
    ObserverList m_observers;
};
