// The firmware upgrade box.
#include "menumanager/screens/UpgradeScreen.h"

#include "log/Log.h"
#include "menumanager/customwidgets/BaseTopWidget.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Shows the upgrade text from the configuration under a header with a clock. The constructor
// builds the header and then runs updateLanguage, which sets the text and is the same path a later
// language change can take.
const char kLogSource[] = "menumanager/screens/UpgradeScreen";
}

UpgradeScreen::UpgradeScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : SystemMessageScreen(config, window)
{
    ULOG_DEBUG("Create upgrade screen");
    auto *header = new BaseTopWidget;
    header->addMidWidget(new CWTimeLabel);
    header->hide();
    setTopWidget(header);
    updateLanguage();
}

void UpgradeScreen::updateLanguage()
{
    // A null configuration or one of another kind makes the cast null; the text then stays as it
    // is, while the base update still runs.
    auto *config = dynamic_cast<MenuConfig::UpgradeScreenConfig *>(getConfig());
    if (config && config->text())
        m_message->setText(*config->text());
    BaseScreen::updateLanguage();
}
