// Custom do-not-disturb screen.
#include "menumanager/screens/CustomDNDScreen.h"

#include <QAbstractButton>

#include "log/Log.h"
#include "menumanager/command/CommandDND.h"
#include "menumanager/customwidgets/Fields.h"

namespace {
// Switches do-not-disturb for all accounts together, taking the direction from the row the user
// stands on, then brings the check rows in line without reading the configuration back.
const char kLogSource[] = "menumanager/screens/CustomDNDScreen";
}

CustomDNDScreen::CustomDNDScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : MenuState(config, window) {}

void CustomDNDScreen::actionSetAll()
{
    auto *current = qobject_cast<QAbstractButton *>(m_fields->currentField());
    if (!current || !current->isCheckable()) {
        ULOG_ERROR("%s(): Button is null", "actionSetAll");
        return;
    }
    // Read before any row changes: with the current row checked, every account goes off.
    const bool on = !current->isChecked();
    CommandDND::setAllAccounts(on);
    m_fields->forEachField([on](QObject *row) {
        auto *button = qobject_cast<QAbstractButton *>(row);
        // Rows that are not checkable buttons are passed over.
        if (button && button->isCheckable())
            button->setChecked(on);
    });
}
