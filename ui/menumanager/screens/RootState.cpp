// Idle screen.
#include "menumanager/screens/RootState.h"

#include <QLabel>

#include "audio/Audio.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"

RootState::RootState(MenuConfig::RootScreen *root, QWidget *window)
    : BaseScreen(window), m_root(root), m_window(window), m_account(addLine("rootAccount"))
{
}

void RootState::show(ScreenMsg *message)
{
    m_account->setText(QString("Account %1").arg(AccountManager::instance().currentAccount()));
    BaseScreen::show(message);
    // The idle look: the background image, light volume icons and the function keys.
    if (auto *window = qobject_cast<MenuWindow *>(m_window)) {
        window->setRootBackground();
        window->setRootVolumeStyle();
        window->getFuncBtnWidgetLeft()->show();
        window->getFuncBtnWidgetRight()->show();
    }
    Audio::getInstance().updateStandbyMode();
}

void RootState::hide()
{
    BaseScreen::hide();
    if (auto *window = qobject_cast<MenuWindow *>(m_window)) {
        window->setThemeBackground();
        window->setMenuVolumeStyle();
        window->getFuncBtnWidgetLeft()->hide();
        window->getFuncBtnWidgetRight()->hide();
    }
}
