// One programmable key of the columns beside the display (F5 to F14): its key code, the
// configuration node it observes ("config.UserInterface.Buttons.F<n>") and the function
// read from there. The commands that give a key its label, number and LED come with the
// function-key commands; until a key has one it draws as a narrow button without text
// and a press does nothing. Main thread only.
#pragma once

#include <QPushButton>

#include <list>
#include <string>

#include "configmanager/IObserver.h"

class FuncButton : public QPushButton, public IObserver {
    Q_OBJECT
public:
    // The "Function" values; None for any other text, the empty one included.
    enum Function { Screen, SwitchAccount, Call, Account, CFU, CFB, CFNR, BLF, GroupListening, DND, Pickup, GroupPickup, None };
    static constexpr int kNarrowWidth = 81;

    // objectName: "FuncBtnLeft" or "FuncBtnRight"; key: 0-13 for F1-F14; owner: the window
    // (only kept). Subscribes to the key's node and reads its function.
    FuncButton(const QString &objectName, int key, QWidget *owner, QWidget *parent);
    ~FuncButton() override;

    // "F1" .. "F14" for the codes 0-13, "unknown" otherwise.
    static QString keyName(int key);
    static Function functionOf(const std::string &text);

    int key() const { return m_key; }
    int function() const { return m_function; }
    QString label() const { return m_label; }
    bool hasCommand() const { return false; }
    int buttonWidth() const { return m_buttonWidth; }

    // The key was pressed: its command acts when it has one and a label.
    void execute();
    void updateLanguage();
    // The width the key takes while it has a command and a label.
    void setButtonWidth(int width);
    void configNotify(const ObserverKeyList &keys) override;

private:
    void loadFunction();
    void applyWidth();

    int m_key;
    QWidget *m_owner;
    std::string m_node;
    std::list<std::string> m_keys;
    int m_function = None;
    QString m_label;
    int m_buttonWidth = 240;
};
