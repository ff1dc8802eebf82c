// The form that adds a group to the local phonebook: one name line. The form leaves with
// the new group's id (-1 when the book refused it) for the options screen below.
// EditGroupScreen renames the current group with the same line.
#pragma once

#include "menumanager/screens/Screen.h"

class InputNameWidget;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class AddGroupScreen : public Screen {
    Q_OBJECT
public:
    AddGroupScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void moveLeft() override;
    void moveRight() override;
    void pressDigit(char digit) override;
    void inputKey(char key);
    InputNameWidget *line() const { return m_line; }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;

protected:
    // Erase and OK while the line holds text.
    void setEditingSoftkeys();
    void leaveWith(int id);

    Label *m_title;
    InputNameWidget *m_line;
};
