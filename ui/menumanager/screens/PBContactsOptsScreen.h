// The options of the local contact list. The rows that need a contact are greyed while the
// current group has none; a delete row remembers what to delete and the confirmation's
// answer carries it out. After any confirmed answer the options close onto the list.
// The remote contact options derive from it.
#pragma once

#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/PendingAction.h"

class PBContactsOptsScreen : public MenuState {
    Q_OBJECT
public:
    enum Pending { nothing = 0, deleteOne = 1, deleteAll = 2 };

    PBContactsOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void setOptionsEnabled(bool enabled);
    // True when the message is a confirmed answer (the pending delete is carried out).
    bool processAnswer(ScreenMsg *message);
    int pending() const { return m_pending.get(); }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;

protected:
    PendingAction m_pending;
};
