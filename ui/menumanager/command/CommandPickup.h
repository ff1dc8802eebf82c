// Directed pickup keys ("Pickup"): the call ringing at the key's number is taken, by calling
// the number ("Replaces") or by dialling the account's feature code before it
// ("FeatureCode"); either way the call goes with the pickup flag. The LED stays steady green
// while the call of the last press exists.
#pragma once

#include "menumanager/command/CommandParams.h"
#include "menumanager/command/ICommand.h"

class CommandPickup : public ICommand {
public:
    explicit CommandPickup(BaseFuncButton *button);

    // Nothing at all without an account.
    void execute(int action) override;
    void reloadParams() override;
    void update() override { execute(0); }
    void updateLanguage() override {}
    // Attached and refreshed at once.
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

    int pickupCallId() const { return m_pickupCallId; }

protected:
    // The group pickup key builds on the same refresh and LED.
    CommandPickup(int type, int icon, BaseFuncButton *button);
    virtual void executePress();
    virtual void updateLabel();
    virtual QString shownNumber() const { return m_params.number; }
    void loadParams();
    void updateButton(BaseFuncButton *button);
    void updateButtons();
    // Forgets the call of the last press once the calls manager no longer has it.
    void checkPickupCall();
    // Logs and places the call; keeps its id for the LED.
    void dial(const QString &text, bool pickup);

    CommandParams m_params;
    int m_pickupCallId = 0;
    int m_icon;
    int m_iconColour = 2;
    const char *m_executeLine;
};
