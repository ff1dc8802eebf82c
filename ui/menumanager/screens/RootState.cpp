// Idle screen.
#include "menumanager/screens/RootState.h"

#include <QLabel>

#include "audio/Audio.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"

RootState::RootState(MenuConfig::RootScreen *root, QWidget *window)
    : BaseScreen(window), m_root(root), m_window(window), m_account(addLine("rootAccount"))
{
}

void RootState::show(ScreenMsg *message)
{
    m_account->setText(QString("Account %1").arg(AccountManager::instance().currentAccount()));
    BaseScreen::show(message);
    // The idle look: the background image.
    if (auto *window = qobject_cast<MenuWindow *>(m_window))
        window->setRootBackground();
    Audio::getInstance().updateStandbyMode();
}

void RootState::hide()
{
    BaseScreen::hide();
    if (auto *window = qobject_cast<MenuWindow *>(m_window))
        window->setThemeBackground();
}
