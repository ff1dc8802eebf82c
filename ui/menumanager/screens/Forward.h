// "Forward": the number a ringing incoming call is forwarded to (or, for an answered call,
// the number of a blind transfer or of the consultation call of an attended one). While it
// is up the calls manager is in transfer mode, so the dial plan and the function keys hand
// a completed number to the transfer. Made anew by the screen factory each time it opens;
// the base of the transfer screen.
#pragma once

#include <QPointer>

#include <string>

#include "menumanager/customwidgets/ForwardMainWidget.h"
#include "menumanager/screens/Screen.h"

class ForwardMainWidget;
class InputNumberWidget;
class TopCallWidget;
namespace MenuConfig {
class MenuScreen;
}

class Forward : public Screen {
    Q_OBJECT
public:
    // config: the entry "Forward" (or "Transfer"); window: may be null outside the program.
    Forward(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~Forward() override;

    QString getName() const override;
    std::string number() const;
    InputNumberWidget *input() const;
    ForwardMainWidget *body() const { return m_body; }
    TopCallWidget *header() const { return m_header; }

    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    // Forwards a ringing call, else places the consultation call.
    void actionMakeCall() override;
    void actionMute() override;
    // The current account's key gives up the transfer; other accounts' keys do nothing.
    void actionAccount(int account) override;
    void actionGroupListening() override;
    // The transfer call ended: back to the call screen. Other screens see it too (false).
    bool processVoIPEndCall(const uint8_t *payload) override;
    void pressDigit(char digit) override;
    // The forward (or blind transfer) to the typed number.
    void actionTransfer() override;

public slots:
    // Holds the other calls, shows the transferred call over the number entry, transfer mode on.
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionOk() override;
    // Gives up the transfer and leaves.
    void actionBack() override;
    void actionBackspace() override;

protected:
    // The body becomes the number entry, with the transferred call's name above it.
    void updateCallInfo();
    // The consultation call of an attended transfer.
    void makeCall();
    // '#' ends the number when the account says so: true when the key was taken here.
    bool processHash(char digit);
    bool hasNumber() const;
    void showFunctionKeys(bool shown);
    // The part of show common to both layouts: transfer mode on, function keys told.
    void finishShow(ScreenMsg *message);
    MenuWindow *window() const { return m_window; }

private:
    TopCallWidget *m_header;
    // Children of the window once placed: the window may be destroyed first.
    QPointer<ForwardMainWidget> m_body;
    MenuWindow *m_window;
};
