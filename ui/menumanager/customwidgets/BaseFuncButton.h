// A programmable key: it observes its node "config.UserInterface.Buttons.<key>", takes its
// function from "Function" and its commands from the command registry, and runs them on a
// press; the commands write its text, number, account, LED state and icon back into it.
// The drawn keys of the columns, the programmable soft keys and the expansion-module keys
// build on it. Main thread only.
#pragma once

#include <QPixmap>
#include <QPushButton>

#include <list>
#include <string>
#include <vector>

#include "configmanager/IObserver.h"

class ICommand;
namespace LED {
class Led;
}

class BaseFuncButton : public QPushButton, public IObserver {
    Q_OBJECT
public:
    // The "Function" values (also the command types); None for any other text.
    enum Function {
        Screen,
        SwitchAccount,
        Call,
        Account,
        CFU,
        CFB,
        CFNR,
        BLF,
        GroupListening,
        DND,
        Pickup,
        GroupPickup,
        None
    };
    // Key code of an expansion-module key; such a key makes and owns its LED.
    static constexpr int kModuleKey = 20;
    static constexpr int kNoKey = 21;

    // No key code: no node, no subscription, function None.
    explicit BaseFuncButton(QWidget *parent = nullptr);
    // key: a MenuConfig::Key; owner: only kept. Unless key is 20 or 21 the key subscribes to
    // its node; it reads nothing until its creator calls loadConfig.
    BaseFuncButton(int key, QWidget *owner, QWidget *parent);
    // Gives the commands back (detached first) and unsubscribes.
    ~BaseFuncButton() override;

    // The function of a "Function" text, compared exactly.
    static Function functionOf(const std::string &text);

    // LED, function and commands, in this order.
    void loadConfig();

    // The indication command refreshes when function is this key's.
    virtual void updateState(int function);
    // The key was pressed: the press command acts (only with a label).
    virtual void execute();
    // Draws the icon of imageNumber in colour 0 green or 1 red; nothing here.
    virtual void updateImage(int colour);
    // Null changes nothing; otherwise the QString form with the UTF-8 text.
    virtual void setText(const std::string *text);
    virtual void setText(const QString &text);
    virtual void setImage(const QPixmap &icon);
    void applyImage(const QPixmap &icon);
    // Refresh after a command changed the key; nothing here.
    virtual void updateView();
    virtual QString text() const;
    virtual int consoleAddress() const;
    virtual int keyIndex() const;
    void configNotify(const ObserverKeyList &keys) override;

    // The commands write their texts again.
    void updateLanguage();
    // Each command (once when both roles are one) detaches the key; both are cleared. The
    // commands that answered that no key is left, for the registry to delete.
    std::vector<ICommand *> detachCommands();

    const QString &number() const { return m_number; }
    void setNumber(const QString &number) { m_number = number; }
    int account() const { return m_account; }
    void setAccount(int account) { m_account = account; }
    int function() const { return m_function; }
    int key() const { return m_key; }
    QWidget *owner() const { return m_owner; }
    const std::string &configNode() const { return m_node; }
    // The label, for the commands to write.
    QString &textRef() { return m_label; }
    bool hasCommand() const { return m_press || m_indication; }
    ICommand *pressCommand() const { return m_press; }
    ICommand *indicationCommand() const { return m_indication; }
    // -1 and 0 without LED.
    int ledColor() const;
    int ledMode() const;

    // Set by the commands; the LED belongs to LED::Controller except on a module key.
    LED::Led *led = nullptr;
    // The icon the commands chose; 16 means none.
    int imageNumber = 16;

protected:
    // A derived key may set its own node and subscription keys before subscribing.
    void subscribe();
    void reloadParams();

    QString m_label;
    QString m_number;
    int m_account = -1;
    ICommand *m_press = nullptr;
    ICommand *m_indication = nullptr;
    int m_function = None;
    int m_key = kNoKey;
    QWidget *m_owner = nullptr;
    std::string m_node;
    std::list<std::string> m_keys;
    // 32 x 32 for keys with a key code, null otherwise.
    QPixmap m_icon;

private:
    void loadLed();
    void loadFunction();
    void createCommands();
};
