// The generic menu screen: a titled list with one row per child of its menu-tree node. A
// row opens the child's screen or edits a setting in place (check box, chooser, information
// line); the screen saves its chooser rows in one configuration event. The settings lists
// of the other screens derive from it.
#pragma once

#include "menumanager/screens/Screen.h"

class ButtonFieldsWidget;
class ChooseWidget;
class Label;
namespace MenuConfig {
class ConfigObject;
class MenuScreen;
}  // namespace MenuConfig

class MenuState : public Screen {
    Q_OBJECT
public:
    MenuState(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~MenuState() override;

    void moveUp() override;
    void moveDown() override;
    // Opens the current row only when it is a sub-menu row; steps a chooser row.
    void moveRight() override;
    // Steps a chooser row; elsewhere Back when the bar has a Back key.
    void moveLeft() override;
    // '1'-'9' pick one of the first nine enabled rows and do what OK does on it.
    void pressDigit(char digit) override;
    // Leaves with the message (owned by the stack from here).
    void returnWithMessage(ScreenMsg *message);
    ButtonFieldsWidget *fields() const { return m_fields; }
    // The menu node named by the row under the cursor; empty when it is no button row.
    QString currentRow() const;
    // Whether a child of that screen type opens a sub-menu (its row has an arrow).
    static bool hasSubMenu(int type);

public slots:
    void actionOk() override;
    // Leaves with a "returned from" message naming this screen.
    void actionBack() override;
    // The screen named by the current row.
    void openScreen();
    // The window takes the keyboard back from a chooser.
    void returnFocus();
    // One configuration event with the rows that edit a parameter; none when no row does.
    virtual void saveConfig();

protected:
    MenuWindow *m_window;
    Label *m_head;
    ButtonFieldsWidget *m_fields;

private:
    void initFields();
    void alignRowsWithCheckBoxes();
    // A key for the current row when it is a chooser that does not hold the keyboard (keys
    // posted to the window); false when it is none.
    bool keyToChooser(int key);
    // Null: no row for that child.
    QWidget *createField(const std::string &name, MenuConfig::ConfigObject *config);
    ChooseWidget *createChooseWidget(MenuConfig::ConfigObject *config);
};
