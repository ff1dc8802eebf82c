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
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/screens/RootState";
}

RootState::RootState(MenuConfig::RootScreen *root, QWidget *window)
    : BaseScreen(window), m_root(root), m_window(window), m_account(addLine("rootAccount")), m_saver(new ScreenSaver(window))
{
    connect(m_saver, &ScreenSaver::closed, this, &RootState::processCloseScreenSaver);
    createSoftKeys();
}

void RootState::createSoftKeys()
{
    if (!m_root || !getBottomWidget())
        return;
    auto *row = new QHBoxLayout(getBottomWidget());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    getBottomWidget()->setObjectName("menuSoftKeys");
    for (MenuConfig::Key key = MenuConfig::kKeyF1; key <= MenuConfig::kKeyF4; key++) {
        const std::string *caption = nullptr;
        auto state = m_root->defaultState().find(key);
        if (state != m_root->defaultState().end()) {
            auto button = m_root->bottomButtons().find(state->second);
            if (button != m_root->bottomButtons().end())
                caption = button->second->label();
        }
        // Empty slots keep the keys in their places under the display.
        auto *label = new Label(caption, getBottomWidget());
        label->setObjectName("menuSoftBtn");
        label->show();
        row->addWidget(label, 1);
        if (caption) {
            m_softKeys[key] = label;
            ULOG_DEBUG("Root soft key %s: %s", MenuConfig::keyToString(key).c_str(), caption->c_str());
        }
    }
}

void RootState::updateLanguage()
{
    for (const auto &softKey : m_softKeys) {
        softKey.second->updateLanguage();
        ULOG_DEBUG("Root soft key %s: %s", MenuConfig::keyToString(softKey.first).c_str(),
                   softKey.second->mainLabel()->text().toUtf8().constData());
    }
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
    m_account->setText(QString("Account %1").arg(AccountManager::instance().currentAccount()));
    MissedCallsController::instance().checkMissedCalls();
    BaseScreen::show(message);
    restartScreenSaver();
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
    m_saver->hide();
    BaseScreen::hide();
    if (auto *window = qobject_cast<MenuWindow *>(m_window)) {
        window->setThemeBackground();
        window->setMenuVolumeStyle();
        window->getFuncBtnWidgetLeft()->hide();
        window->getFuncBtnWidgetRight()->hide();
    }
}
