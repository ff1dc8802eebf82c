// Call-forwarding keys ("CFU", "CFB", "CFNR"): a press switches that kind of forwarding of
// the key's account on towards the key's number (and, for CFNR, the key's timeout), or off
// again, by writing the account's settings. The LED is steady red while the account forwards
// with that kind to exactly the key's number (and timeout), wherever that was set: the
// command observes the account's node, following the account when the key's Params change.
#pragma once

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/command/ICommand.h"

class CommandForward : public ICommand, public IObserver {
public:
    // kind: CommandManager::CFU, CFB or CFNR.
    CommandForward(int kind, BaseFuncButton *button);
    ~CommandForward() override;

    void execute(int action) override;
    // Params again; the LED is read again when the account changed.
    void reloadParams() override;
    void update() override;
    void updateLanguage() override;
    // Attached without a refresh.
    void addButton(BaseFuncButton *button) override;
    // Only the removed key goes dark.
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;
    void configNotify(const ObserverKeyList &keys) override;

    bool active() const { return m_active; }
    int account() const { return m_params.account; }
    const std::string &node() const { return m_node; }

private:
    // True when the account's node changed.
    bool loadParams();
    void readState();
    void executePress();
    void send(const char *param, const std::string &value);
    void subscribe();
    void unsubscribe();
    void updateButton(BaseFuncButton *button);
    void updateButtons();

    CommandParams m_params;
    int m_timeout = 0;
    bool m_active = false;
    int m_ledMode = 0;
    int m_ledColour = -1;
    int m_icon;
    const char *m_nodeFormat;
    // Empty while the key has no valid account.
    std::string m_node;
    std::list<std::string> m_observedKeys;
};
