// The indication command of BLF keys: shows the watched line's dialog state, as the monitoring
// cache holds it, on the keys' LEDs and icons. The press is the key's CommandCall. Refreshed
// by the BLF notices only, never by the general refresh.
#pragma once

#include "menumanager/command/CommandParams.h"
#include "menumanager/command/ICommand.h"

class CommandBLF : public ICommand {
public:
    explicit CommandBLF(BaseFuncButton *button);

    // Refreshes whatever the action (a BLF key's presses go to its call command).
    void execute(int action) override;
    void reloadParams() override;
    void update() override { execute(0); }
    void updateLanguage() override {}
    void addButton(BaseFuncButton *button) override;
    // The removed key goes dark and blank; the keys that remain keep the command's state.
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

    const QString &number() const { return m_params.number; }
    int account() const { return m_params.account; }
    int ledMode() const { return m_ledMode; }
    int ledColour() const { return m_ledColour; }
    int icon() const { return m_icon; }

private:
    void loadParams();
    void updateLabel();
    void refresh();
    void updateButton(BaseFuncButton *button);
    void updateButtons();

    CommandParams m_params;
    int m_ledMode = 0;
    int m_ledColour = -1;
    int m_icon = 9;
    int m_iconColour = 0;
    int m_direction = 0;
};
