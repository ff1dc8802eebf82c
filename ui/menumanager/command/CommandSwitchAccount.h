// Switch-account keys ("SwitchAccount"): a press on the idle screen moves the default
// account to the next enabled one. The key is blank while fewer than two accounts are
// enabled; otherwise it shows its Label, or the "loc.account" text.
#pragma once

#include <QObject>
#include <QString>

#include "menumanager/command/ICommand.h"

class CommandSwitchAccount : public QObject, public ICommand {
    Q_OBJECT
public:
    explicit CommandSwitchAccount(BaseFuncButton *button);
    ~CommandSwitchAccount() override;

    void execute(int action) override;
    void reloadParams() override { update(); }
    void update() override;
    void updateLanguage() override;
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

    bool usable() const { return m_usable; }

public slots:
    void updateInterface() { update(); }

private:
    void loadParams();
    void updateState();
    void executePress();
    void updateButtons();

    bool m_usable = false;
    // The Params' Label, kept while the key is blank so that it comes back with a second account.
    QString m_configuredLabel;
    QString m_label;
    int m_icon = 4;
};
