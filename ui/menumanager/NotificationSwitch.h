// One switch of "config.UserInterface.Notifications" a controller follows: read at start and
// turned by the change notices. Logs under the controller's source name.
#pragma once

#include <string>

#include "configmanager/IObserver.h"

class NotificationSwitch {
public:
    NotificationSwitch(const char *param, const char *logSource);

    bool enabled() const { return m_enabled; }
    // The subscription key: the node, "," and the parameter.
    std::string observedKey() const;
    // Reads the switch; when it cannot be read the flag stays as it was.
    void read();
    // Logs every pair of a change notice; true when they turned the switch.
    bool changedBy(const ObserverKeyList &keys);

private:
    const char *m_param;
    const char *m_logSource;
    bool m_enabled = false;
};
