// The options of the current history entry: details, add to contacts (greyed when a local
// contact of the same name has the number already), delete it, delete all. "Delete all"
// removes the entries of the list the user came from (missed calls from the missed list or
// from a search opened there), and its question says which. A confirmed delete closes the
// options onto the reloaded list.
#pragma once

#include "history/History.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/PendingAction.h"

class HistoryOptsScreen : public MenuState {
    Q_OBJECT
public:
    enum Pending { nothing = 0, deleteOne = 1, deleteAll = 2 };

    HistoryOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    int pending() const { return m_pending.get(); }
    // The filter of the nearest history list below on the stack; all without one.
    static HistoryType listFilter();

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;

private:
    // True when the message confirms the pending delete (carried out).
    bool processAnswer(ScreenMsg *message);
    // Greys "add to contacts" when the entry is in the local book under its own name; the
    // row count for scrolling.
    void updateAddToContacts();
    void openDeleteAllQuestion(const QString &row);
    void openContactForm(const QString &row);

    PendingAction m_pending;
};
