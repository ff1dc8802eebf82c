// The message box: one text in the body of the display. An incoming call closes it and
// still goes on to the call screen below.
#pragma once

#include <QTimer>

#include "menumanager/screens/Screen.h"

class Label;

class SystemMessageScreen : public Screen {
    Q_OBJECT
public:
    SystemMessageScreen(MenuConfig::ScreenConfig *config, MenuWindow *window);

    // Closes the box; answers false.
    bool processVoIPCallReceiveInvite(const uint8_t *payload) override;
    Label *messageLabel() const { return m_message; }
    // The text shown.
    QString text() const;

protected:
    Label *m_message;
    // Started only by the boxes that close themselves.
    QTimer *m_timer;
};
