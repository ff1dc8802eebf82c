// Idle screen.
#include "menumanager/screens/RootState.h"

#include <QLabel>

#include "audio/Audio.h"
#include "menumanager/AccountManager.h"

RootState::RootState(MenuConfig::RootScreen *root, QWidget *window)
    : BaseScreen(window), m_root(root), m_account(addLine("rootAccount"))
{
}

void RootState::show(ScreenMsg *message)
{
    m_account->setText(QString("Account %1").arg(AccountManager::instance().currentAccount()));
    BaseScreen::show(message);
    // The window's idle look (volume style, background) switches here once the window has it.
    Audio::getInstance().updateStandbyMode();
}
