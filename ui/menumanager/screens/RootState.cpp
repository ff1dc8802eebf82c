// Idle screen.
#include "menumanager/screens/RootState.h"

#include <QHBoxLayout>
#include <QLabel>

#include "audio/Audio.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/customwidgets/Softkey.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/screens/RootState";
}

RootState::RootState(MenuConfig::RootScreen *root, MenuWindow *window)
    : Screen(root, window), m_window(window), m_account(addLine("rootAccount")),
      m_saver(new ScreenSaver(window))
{
    getSoftkeys()->setObjectName("rootSoftKeys");
    connect(m_saver, &ScreenSaver::closed, this, &RootState::processCloseScreenSaver);
}

RootState::~RootState()
{
    delete m_saver.data();
}

ScreenSaver *RootState::screenSaver() const
{
    return m_saver.data();
}

void RootState::restartScreenSaver()
{
    if (ScreenStack::instance().isRootOnTop())
        m_saver->restartTimer();
}

void RootState::wakeUp(int reason)
{
    if (!m_saver->isWakeUpAllowed(reason) || !ScreenStack::instance().isRootOnTop())
        return;
    m_saver->hide();
    m_saver->restartTimer();
}

void RootState::processCloseScreenSaver()
{
    m_saver->hide();
}

void RootState::show(ScreenMsg *message)
{
    AccountManager::instance().recoverCurrentAccount();
    m_account->setText(QString("Account %1").arg(AccountManager::instance().currentAccount()));
    MissedCallsController::instance().checkMissedCalls();
    BaseScreen::show(message);
    restartScreenSaver();
    // The idle look: the background image, light volume icons and the function keys.
    if (MenuWindow *window = m_window) {
        window->setRootBackground();
        window->setRootVolumeStyle();
        window->getFuncBtnWidgetLeft()->show();
        window->getFuncBtnWidgetRight()->show();
    }
    Audio::getInstance().updateStandbyMode();
}

void RootState::hide()
{
    m_saver->hide();
    BaseScreen::hide();
    if (MenuWindow *window = m_window) {
        window->setThemeBackground();
        window->setMenuVolumeStyle();
        window->getFuncBtnWidgetLeft()->hide();
        window->getFuncBtnWidgetRight()->hide();
    }
}

void RootState::updateLanguage()
{
    Screen::updateLanguage();
    for (int position = 0; position < SoftkeyWidget::kPositions; ++position) {
        Softkey *softkey = getSoftkeys()->softkey(position);
        if (softkey && softkey->buttonConfig())
            ULOG_DEBUG("Root soft key %s: %s", MenuConfig::keyToString(MenuConfig::kKeyF1 + position).c_str(),
                       softkey->text().toUtf8().constData());
    }
}
