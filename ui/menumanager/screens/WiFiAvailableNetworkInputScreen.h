// The credentials of a scanned Wi-Fi network: a login row, a masked password row or both, as
// the network's security mode asks. OK hands the typed texts back to the scan list as two
// fields of a WiFiCredentialsMsg (never joined, so any character survives to the checks of
// the connect text); back hands nothing. Main thread only.
#pragma once

#include <string>

#include "menumanager/screens/Screen.h"

class EditLinesFieldsWidget;
class Label;

// The answer of the credentials screen. The password is the typed text, in the clear only
// here; the scan list encrypts it at once.
class WiFiCredentialsMsg : public ScreenMsg {
public:
    WiFiCredentialsMsg(std::string login, std::string password)
        : ScreenMsg(QString(), -1), m_login(std::move(login)), m_password(std::move(password))
    {
    }
    ~WiFiCredentialsMsg() override { std::fill(m_password.begin(), m_password.end(), '\0'); }
    const std::string &login() const { return m_login; }
    const std::string &password() const { return m_password; }

private:
    std::string m_login;
    std::string m_password;
};

class WiFiAvailableNetworkInputScreen : public Screen {
    Q_OBJECT
public:
    WiFiAvailableNetworkInputScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Before the screen is shown: what to ask.
    void setNeedLogin(bool need) { m_askLogin = need; }
    void setNeedPassword(bool need) { m_askPassword = need; }
    EditLinesFieldsWidget *fields() const { return m_fields; }
    Label *head() const { return m_head; }

    void moveUp() override;
    void moveDown() override;
    void moveLeft() override;
    void moveRight() override;
    void pressDigit(char digit) override;

public slots:
    void show(ScreenMsg *msg) override;
    void actionOk() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;

private:
    void buildRows();
    void updateSoftkeys();
    std::string rowText(int index) const;

    Label *m_head;
    EditLinesFieldsWidget *m_fields;
    bool m_askLogin = false;
    bool m_askPassword = false;
    int m_loginRow = -1;
    int m_passwordRow = -1;
};
