// Line keys ("Account"): the key stands for one account; its label is the Params' Label, or
// the account's Name, or its Number; its LED shows the account's state (DND, ringing or held
// calls, talking, dialling on it, registration); a press hands the account to the screen on
// top. A Qt object only to hear the account manager: deleted with deleteLater.
#pragma once

#include <QObject>

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/command/ICommand.h"

class CommandAccount : public QObject, public ICommand, public IObserver {
public:
    explicit CommandAccount(BaseFuncButton *button);
    ~CommandAccount() override;

    // Nothing at all without an account.
    void execute(int action) override;
    void reloadParams() override;
    void update() override { execute(0); }
    void updateLanguage() override {}
    void addButton(BaseFuncButton *button) override;
    // Only the removed key goes dark.
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;
    void configNotify(const ObserverKeyList &keys) override;

    int account() const { return m_params.account; }
    int ledColour() const { return m_ledColour; }
    int ledMode() const { return m_ledMode; }

private:
    void loadParams();
    void updateLabel();
    void updateState();
    void executePress();
    void currentAccountChanged();
    void subscribe();
    void unsubscribe();
    void updateButton(BaseFuncButton *button);
    void updateButtons();

    CommandParams m_params;
    int m_ledMode = 0;
    int m_ledColour = -1;
    // The account the subscription is for; -1 none.
    int m_subscribed = -1;
    std::list<std::string> m_observedKeys;
};
