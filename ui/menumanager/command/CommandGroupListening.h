// Group-listening keys ("GroupListening"): a press hands the group-listening action to the
// screen on top, which decides what it means (the idle screen ignores it). The key shows
// the green group-listening icon and its Label, or the "loc.groupListening" text.
#pragma once

#include <QString>

#include "menumanager/command/ICommand.h"

class CommandGroupListening : public ICommand {
public:
    explicit CommandGroupListening(BaseFuncButton *button);

    void execute(int action) override;
    void reloadParams() override;
    void update() override {}
    // Fills an empty label with the "loc.groupListening" text.
    void updateLanguage() override;
    void addButton(BaseFuncButton *button) override;
    int removeButton(BaseFuncButton *button) override;
    void updateHash() override;

private:
    void loadParams();
    void updateLabel();
    void updateButtons();

    QString m_label;
};
