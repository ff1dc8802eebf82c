// Do-not-disturb keys ("DND"): a press switches DND of all eight accounts at once, or opens
// the custom DND screen ("CustomDND") while "config.UserInterface.Display.CustomDND" is on.
// The LED is steady red while DND is on for the current account, following that setting and
// the current account. A Qt object only to hear the account manager: deleted with deleteLater.
#pragma once

#include <QObject>
#include <QString>

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/command/ICommand.h"

class CommandDND : public QObject, public ICommand, public IObserver {
public:
    explicit CommandDND(BaseFuncButton *button);
    ~CommandDND() override;

    // Only a press (1) acts.
    void execute(int action) override;
    void reloadParams() override {}
    void update() override {}
    void updateLanguage() override;
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;
    void configNotify(const ObserverKeyList &keys) override;

    bool active() const { return m_active; }
    bool customMode() const { return m_customMode; }
    // The DND node of an account.
    static std::string dndNode(int account);
    // DND of all eight accounts (enabled or not) in one configuration event.
    static void setAllAccounts(bool on);

private:
    static bool readState();
    static bool readCustomDND();
    void updateState();
    void loadParams();
    void executePress();
    void processDND();
    void openCustomScreen();
    void updateButtons();

    QString m_label;
    bool m_active;
    bool m_customMode;
    std::list<std::string> m_observedKeys;
};
