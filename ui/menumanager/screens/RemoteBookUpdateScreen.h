// Asks the auto-provisioning program to fetch the remote phonebook now and waits for its
// answer: a new or unchanged book closes the remote screens down to the groups list, which
// reloads; a failure, or no answer within five seconds, shows the error for two seconds and
// goes back to the options.
#pragma once

#include <QTimer>

#include "menumanager/screens/SystemMessageScreen.h"

class Label;
namespace MenuConfig {
class MenuScreen;
}

class RemoteBookUpdateScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    static constexpr int kResponseMs = 5000;
    static constexpr int kErrorMs = 2000;

    RemoteBookUpdateScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    bool processRemoteBookUpdateResponse(const MQPackage *package) override;
    QTimer *responseTimer() const { return m_timer; }
    QTimer *closeTimer() const { return m_closeTimer; }

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionBack() override;
    void setErrorState();

private:
    void stopTimers();

    Label *m_title;
    QTimer *m_closeTimer;
};
