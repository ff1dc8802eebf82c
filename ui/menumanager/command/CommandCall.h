// The press command of "Call" keys and of BLF keys: dials the key's number on its account,
// forwards the ringing call from the forward screen, transfers the current call on a BLF key
// as "DSSButtonDialType" says, and sends a pickup when the watched line rings elsewhere.
// A Call key and a BLF key never share one (the hash holds which it serves).
#pragma once

#include "menumanager/command/CommandParams.h"
#include "menumanager/command/ICommand.h"

class CommandCall : public ICommand {
public:
    // Attaches the key, reads its parameters, computes the hash and refreshes it.
    explicit CommandCall(BaseFuncButton *button);

    void execute(int action) override;
    void reloadParams() override;
    void update() override { execute(0); }
    void updateLanguage() override {}
    // Attached without a refresh; the label is worked out for it.
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

    const QString &label() const { return m_params.label; }
    const QString &number() const { return m_params.number; }
    int account() const { return m_params.account; }

private:
    void loadParams();
    void updateLabel(BaseFuncButton *button);
    void updateButton(BaseFuncButton *button);
    void updateButtons();
    void executePress();
    // True when the press went to a transfer (or to nothing for want of a setting).
    bool processTransferMode();
    void processTransferModeAttended();
    void processTransferModeBlind();
    // The call of the press and the account of the key; false (logged) when they differ.
    bool transferSource(const char *step, int &from);
    bool hasPickupDialog() const;
    void forwardRingingCall();

    CommandParams m_params;
    int m_icon = 2;
    int m_iconColour = 0;
    bool m_isBLFKey;
};
