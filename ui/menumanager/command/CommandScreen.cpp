// The screen command.
#include "menumanager/command/CommandScreen.h"

#include "log/Log.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/CheckAccessScreen.h"
#include "menumanager/screens/ScreenMsg.h"

namespace {
// Opens a menu screen named in the key's Params. loadParams resolves the name in a fixed order:
// parsed values, then the account suffix, then the label, which may come from the resolved
// screen's configuration. A press checks whether the key may act, swaps a guarded screen for the
// access check and enters the result on the screen stack.
const char kLogSource[] = "menumanager/command/CommandScreen";
const char kAccessCheck[] = "Settings.CheckAccess";
const int kScreenImage = 3;
const int kGreen = 0;
}  // namespace

CommandScreen::CommandScreen(BaseFuncButton *button)
{
    type = CommandManager::Screen;
    attach(button);
    loadParams();
    // The hash needs the resolved name and label, so it is taken only after loadParams.
    updateHash();
    execute(0);
}

void CommandScreen::execute(int action)
{
    if (action == 1)
        executePress();
    updateButtons();
}

void CommandScreen::update()
{
    loadParams();
    updateLabel();
    updateButtons();
}

void CommandScreen::updateLanguage()
{
    // The Params are read again because m_label may hold the screen's own label from the last
    // pass. updateLabel leaves a filled label alone, so without the reset the old text would stay.
    loadParams();
    updateButtons();
}

void CommandScreen::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateLabel();
}

int CommandScreen::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, false);
}

void CommandScreen::updateHash()
{
    hash = identity(type, {m_label.toUtf8(), m_screen.toUtf8(), QByteArray::number(m_account)});
}

void CommandScreen::loadParams()
{
    CommandParams params;
    // A missing "Params" is parsed as empty text, which clears the screen and its label. Only a
    // command without keys returns here.
    if (!params.load(buttons, "Exception in screen commander", CommandParams::ParseEmpty))
        return;
    m_label = params.label;
    m_screen = params.other("Screen");
    m_account = params.account;
    // Must come before updateLabel, which looks up the label under the final name. It works on the
    // freshly parsed name, so the suffix is not added twice.
    applySpecialNames();
    updateLabel();
}

void CommandScreen::applySpecialNames()
{
    // With account 3, "Status.Phone" becomes "Status.Accounts.Account3" and "Services" becomes
    // "Services.Account3". Without an account the suffix is empty.
    const QString suffix = m_account == -1 ? QString() : QString(".Account%1").arg(m_account);
    if (m_screen == "Status.Phone")
        m_screen = "Status.Accounts" + suffix;
    else if (m_screen == "Services")
        m_screen += suffix;
}

void CommandScreen::updateLabel()
{
    if (m_screen.isEmpty()) {
        m_label.clear();
        return;
    }
    if (!m_label.isEmpty())
        return;
    // The configuration object or its label may be missing; the key then shows the screen name
    // itself.
    const MenuConfig::ConfigObject *config = ScreenFactory::instance().getConfigObject(m_screen.toStdString());
    const std::string *label = config ? config->label() : nullptr;
    m_label = label ? QString::fromStdString(*label) : m_screen;
}

QString CommandScreen::pressTarget(const QString &screen)
{
    if (CheckAccessScreen::guards(screen))
        return kAccessCheck;
    return screen;
}

void CommandScreen::executePress()
{
    if (!settingsKeyActs()) {
        ULOG_INFO("Ignore Screen command");
        return;
    }
    ULOG_INFO("Execute Screen command");
    const QString target = pressTarget(m_screen);
    // Created before the message, so the return for a name that gives no screen leaves no message
    // allocated.
    BaseScreen *screen = ScreenFactory::instance().create(target.toStdString());
    if (!screen)
        return;
    // The access check opens the wanted screen once access is granted.
    ScreenMsg *message = target == m_screen ? nullptr : new ScreenMsg(ScreenMsg::plain, m_screen, -1);
    ScreenStack::instance().enterScreen(screen, message);
}

void CommandScreen::updateButtons()
{
    for (BaseFuncButton *button : buttons) {
        button->setText(m_label);
        button->imageNumber = kScreenImage;
        button->updateImage(kGreen);
        button->updateView();
    }
}
