// Typing one configuration value: an address, a name, a number, a password, a date or a
// time. The screen shows the stored value (never a stored password), takes the keypad's
// multi-tap keys, and on OK writes the value, or sets the system date or time.
#pragma once

#include "menumanager/screens/Screen.h"

class BaseInputWidget;
class EditLinesFieldsWidget;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class InputScreen : public Screen {
    Q_OBJECT
public:
    InputScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Left and Right move the cursor (Left is never Back here).
    void moveLeft() override;
    void moveRight() override;
    void pressDigit(char digit) override;
    BaseInputWidget *inputWidget() const { return m_input; }

public slots:
    void show(ScreenMsg *msg) override;
    void actionOk() override;
    // The save soft key of the shipped menus saves as OK does.
    void actionSave() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;

private:
    void inputKey(char key);
    // The editing keys while the line holds text, the default ones while it is empty.
    void updateSoftkeys();
    // Date and time go to the system clock; false (after the error box) when refused.
    bool setClock(int type);
    void writeValue(const std::string &value);

    Label *m_head;
    EditLinesFieldsWidget *m_inputs;
    BaseInputWidget *m_input = nullptr;
    // The input-type code of the line (the line's own may differ for the masked kinds).
    int m_inputType = 0;
    QString m_node;
    QString m_param;
};
