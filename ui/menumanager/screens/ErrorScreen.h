// The persistent error box ("ErrorMessage"): shows an ErrorMessage's text for its time, or
// until a key, the hook or an incoming call closes it. A close-cascade message is kept and
// handed to the screen below when the box closes.
#pragma once

#include "menumanager/screens/SystemMessageScreen.h"

class TopWidget;

class ErrorScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    ErrorScreen(MenuConfig::ScreenConfig *config, MenuWindow *window);
    ~ErrorScreen() override;

    // The name the screen stack and its logs have always used for the box.
    QString getName() const override { return "ErrorScreen"; }
    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionGroupListening() override;
    // Logs the call id, closes the box; answers true.
    bool processVoIPCallReceiveInvite(const uint8_t *payload) override;
    void show(ScreenMsg *message) override;
    void actionBack() override;

    // For tests: the time of the running timer, -1 when none runs.
    int remainingMs() const;

private:
    void close() { actionBack(); }

    TopWidget *m_header;
    ScreenMsg *m_kept = nullptr;
};
