// The options of the local group list. The rows that change a group are greyed on the
// all-contacts group; a delete row remembers what to delete and the confirmation's answer
// carries it out. After any confirmed answer the options close onto the list. The remote
// group options derive from it.
#pragma once

#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/PendingAction.h"

class PBGroupsOptsScreen : public MenuState {
    Q_OBJECT
public:
    enum Pending { nothing = 0, deleteOne = 1, deleteAll = 2 };

    PBGroupsOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // True when the message is a confirmed answer (the pending delete is carried out).
    virtual bool processAnswer(ScreenMsg *message);
    virtual void setOptionsEnabled(bool enabled);
    int pending() const { return m_pending.get(); }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;

protected:
    PendingAction m_pending;
};
