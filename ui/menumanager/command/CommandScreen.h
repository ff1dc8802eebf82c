// Screen keys ("Screen"): a press on the idle or a call's screen opens the menu screen the
// Params name. "Status.Phone" and "Services" take the key's account into the name; the
// system settings and every screen below them open through the access check, which is
// handed the wanted name. The key shows its Label, or the screen's own label.
#pragma once

#include <QString>

#include "menumanager/command/ICommand.h"

class CommandScreen : public ICommand {
public:
    explicit CommandScreen(BaseFuncButton *button);

    void execute(int action) override;
    // The Params are read again only by update and updateLanguage.
    void reloadParams() override {}
    void update() override;
    void updateLanguage() override;
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

    const QString &screen() const { return m_screen; }
    int account() const { return m_account; }
    // The screen a press opens for a screen name: the access check for the system settings.
    static QString pressTarget(const QString &screen);

private:
    void loadParams();
    void applySpecialNames();
    void updateLabel();
    void executePress();
    void updateButtons();

    QString m_label;
    QString m_screen;
    int m_account = -1;
};
