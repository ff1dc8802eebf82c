// Call history entry details.
#include "menumanager/screens/HistoryInfoScreen.h"

#include "history/HistoryManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

// Lists the fields of the history manager's current entry as label and value rows. The constructor
// only places an empty widget; show reads the entry and fills the rows anew each time, so the
// caller has to set the current entry before opening the screen.
HistoryInfoScreen::HistoryInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new LabelFieldsWidget(0, window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
    // Six rows and a page of six leave nothing to scroll: a page of five would never show
    // the sixth (the end reason). They fit the body whole.
    m_rows->setFitToHeight(true);
}

void HistoryInfoScreen::show(ScreenMsg *message)
{
    const HistoryManager &manager = HistoryManager::instance();
    // The entry is read once, so all six rows describe the same call.
    const HistoryCall call = manager.getCurrentCall();
    const struct {
        const char *key;
        QString value;
    } rows[] = {
        {"loc.name", call.getName()},
        {"loc.number", call.getNumber()},
        {"loc.dateTime", call.getTimeCreate().toString("dd.MM.yyyy hh:mm:ss" + manager.getTimeFormat())},
        {"loc.duration", call.getDuration().toString("hh:mm:ss")},
        {"loc.account", QString::number(call.getAccount())},
        {"loc.reason", call.getClearReasonText()},
    };
    // Showing the screen again would otherwise add a second set of rows.
    m_rows->clear();
    int at = 0;
    for (const auto &row : rows)
        m_rows->insertLabel(at++, Localization::instance().value(row.key), row.value);
    // Has to equal the number of entries in rows above; a seventh entry needs a seven here.
    m_rows->setPageSize(6);
    BaseScreen::show(message);
}

void HistoryInfoScreen::actionBack()
{
    BaseScreen::actionBack();
    ScreenStack::instance().exitScreen(nullptr);
}
