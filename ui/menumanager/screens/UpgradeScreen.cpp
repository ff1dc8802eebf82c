// The firmware upgrade screen.
#include "menumanager/screens/UpgradeScreen.h"

#include "menumanager/menuconfig/ConfigObject.h"

UpgradeScreen::UpgradeScreen(MenuConfig::MenuScreen *config, QWidget *window) : BaseScreen(window)
{
    QLabel *text = addLine("upgradeText");
    text->setText(config && config->label() ? QString::fromStdString(*config->label()) : QString("Upgrade"));
}
