// The access check in front of the system settings: the PIN, or the administrator password
// when no PIN is set, typed and compared with the encrypted value of the configuration.
// Every screen of the system settings ("Settings.System" and its children) opens through it
// unless one of them is on the stack already (the check was passed on the way in). Main
// thread only.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string>

#include "menumanager/screens/Screen.h"

class BaseInputWidget;
class EditLinesFieldsWidget;
class InfoBanner;
class Label;
class QTimer;

class CheckAccessScreen : public Screen {
    Q_OBJECT
public:
    enum Mode { Unset = -1, Password = 0, Pin = 1 };
    // Three wrong entries in a row are free; each one after makes the next attempt wait this
    // much longer.
    static constexpr int kFreeFailures = 3;
    static constexpr int kWaitStepMs = 5000;
    static constexpr int kFailureShownMs = 2000;

    CheckAccessScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~CheckAccessScreen() override;

    // Whether the screen name belongs to the system settings.
    static bool guards(const std::string &name);
    static bool guards(const QString &name) { return guards(name.toStdString()); }
    // True while a system settings screen is on the stack: the check was passed.
    static bool passed();
    // False only for the exact "false" of the menu's Password switch.
    static bool required();
    // The check screen that opens name after a correct entry; null without the check's
    // entry in the menu description.
    static BaseScreen *createFor(const std::string &name);

    // The system settings screen to open after a correct entry ("Settings.System" unless
    // set); other names are refused.
    void setTarget(const QString &name);
    QString target() const { return m_target; }
    int mode() const { return m_mode; }
    BaseInputWidget *currentInput() const;
    InfoBanner *banner() const { return m_banner; }

    // Failures in a row and the wait they impose are kept across visits; tests reset them
    // (and the clock), may shorten the step and may set the clock the wait is measured by.
    static void resetFailures();
    static void setWaitStepForTest(int ms);
    static void setClockForTest(std::function<std::chrono::steady_clock::time_point()> clock);

    void moveLeft() override;
    void moveRight() override;
    void pressDigit(char key) override;

public slots:
    // msg may name the wanted system settings screen (a Screen key hands it over).
    void show(ScreenMsg *msg) override;
    void actionOk() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;
    // The prompt, not the menu's title, in the new language.
    void updateLanguage() override;

private:
    // Replaces this screen with the target.
    void openTarget();
    // True when the typed text equals the decrypted reference.
    bool matches(const QString &typed);
    void refuse(const QString &text);
    void clearEntry();
    void updateSoftkeys();
    void showPrompt();

    InfoBanner *m_banner;
    Label *m_head;
    EditLinesFieldsWidget *m_inputs;
    BaseInputWidget *m_password;
    BaseInputWidget *m_pin;
    QTimer *m_bannerTimer;
    int m_mode = Unset;
    QString m_target;
};
