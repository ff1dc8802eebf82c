// Question screen.
#include "menumanager/screens/QuestionScreen.h"

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Puts one question on the screen and turns the OK and Back keys into the QuestionResponseMsg that
// goes to the screen stack with the exit.
const char kLogSource[] = "menumanager/screens/QuestionScreen";
}

QuestionScreen::QuestionScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SystemMessageScreen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr))
{
    setTopWidget(m_title);
    // Fills in the configured question before the first show; a request may replace it there.
    updateLanguage();
}

void QuestionScreen::updateLanguage()
{
    auto *config = dynamic_cast<MenuConfig::QuestionScreenConfig *>(getConfig());
    if (config && config->question())
        m_message->setText(*config->question());
    BaseScreen::updateLanguage();
}

bool QuestionScreen::processVoIPCallReceiveInvite(const uint8_t *)
{
    ULOG_DEBUG("Ignore\n");
    return false;
}

void QuestionScreen::show(ScreenMsg *message)
{
    // The text is taken out before the message is deleted. Null or another kind of message keeps
    // the present question, and the base gets null because nothing is left to hand on.
    if (auto *request = dynamic_cast<QuestionRequestMsg *>(message))
        m_message->setText(request->getText().toStdString());
    delete message;
    BaseScreen::show(nullptr);
}

void QuestionScreen::actionOk()
{
    ScreenStack::instance().exitScreen(new QuestionResponseMsg(1, -1));
}

void QuestionScreen::actionBack()
{
    ScreenStack::instance().exitScreen(new QuestionResponseMsg(-1, -1));
}
