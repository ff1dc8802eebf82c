// The voice-mail counts of the message-waiting controller on screen: VoiceMailButton, one
// row of the voice-mail list (an account's name and its new messages; pressing it opens the
// account's screen), and NewVMailsBanner, the idle screen's notice of the new messages of
// all accounts with a key to the list. Main thread only.
#pragma once

#include <QPushButton>

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/customwidgets/ICWAbstractButton.h"
#include "menumanager/customwidgets/InfoBanner.h"

class QHBoxLayout;
namespace MenuConfig {
class ConfigObject;
}

namespace CustomWidgets {

class VoiceMailButton : public QPushButton, public ICWAbstractButton, public IObserver {
    Q_OBJECT
public:
    // The account is the last character of the config's node name; anything but a digit
    // 1 to 8 there gives account -1, which the list refuses (accountOfNode).
    VoiceMailButton(MenuConfig::ConfigObject *config, QWidget *parent);
    ~VoiceMailButton() override;

    // 1 to 8 from a node name ending in that digit, else -1.
    static int accountOfNode(const std::string &nodeName);

    void setScreenName(const std::string &name) { m_screenName = name; }
    const std::string &screenName() const { return m_screenName; }
    int account() const { return m_account; }
    // Name, else Number, else "Account <n>".
    void updateText();
    void updateCounter();
    void updateLanguage() override;
    void configNotify(const ObserverKeyList &keys) override;

    QPushButton *mainLabel() const { return m_mainLabel; }
    QPushButton *counter() const { return m_counter; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void openScreen();
    // The row's :focus does not reach its two texts: they are marked "selected" for the theme.
    void markSelected(bool selected);

    MenuConfig::ConfigObject *m_config;
    std::string m_screenName;
    int m_account;
    QHBoxLayout *m_layout;
    QPushButton *m_mainLabel;
    QPushButton *m_counter;
    std::list<std::string> m_keys;
};

// A count as rows show it: "-" for -1, the controller's "no record".
QString countText(int count);

}  // namespace CustomWidgets

class NewVMailsBanner : public InfoBanner {
    Q_OBJECT
public:
    static constexpr const char *kFallbackFormat = "___ New voice messages: %1 ___";

    NewVMailsBanner(SoftkeyWidget *softkeys, QWidget *parent);

    // The format with the total of new messages.
    void updateText() override;
    void updateLanguage() override;
    Softkey *messagesKey() const { return m_messagesKey; }

protected:
    void showEvent(QShowEvent *event) override;
    // Back and F1 close; F4 opens the voice-mail list; F2 and F3 do nothing; any other key
    // goes on to the owner.
    void keyPressEvent(QKeyEvent *event) override;

private:
    Softkey *m_messagesKey;
    QString m_format;
};
