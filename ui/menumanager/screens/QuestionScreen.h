// A yes/no question: the menu description's question, or the one a QuestionRequestMsg
// brings. OK and Back leave with the answer (1 or -1) for the screen below. An incoming
// call leaves the question in place and goes on to the call screen.
#pragma once

#include "menumanager/screens/SystemMessageScreen.h"

class QuestionScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    QuestionScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Answers false without closing.
    bool processVoIPCallReceiveInvite(const uint8_t *payload) override;
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionBack() override;
    void updateLanguage() override;

protected:
    Label *m_title;
};
