// Group pickup keys ("GroupPickup"): dial the key's number or, without one, the account's
// group pickup code, which the command follows in the configuration. An ordinary call (no
// pickup flag). The LED as for directed pickup.
#pragma once

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/command/CommandPickup.h"

class CommandGroupPickup : public CommandPickup, public IObserver {
public:
    // Subscribes to the account's "Code" for its lifetime.
    explicit CommandGroupPickup(BaseFuncButton *button);
    ~CommandGroupPickup() override;

    void configNotify(const ObserverKeyList &keys) override;

    const QString &code() const { return m_code; }

private:
    void executePress() override;
    // Without number the configured label stays, else the code becomes the label.
    void updateLabel() override;
    QString shownNumber() const override { return m_params.number.isEmpty() ? m_code : m_params.number; }
    void updateGroupCode(const std::string &node);

    QString m_code;
    std::list<std::string> m_observedKeys;
};
