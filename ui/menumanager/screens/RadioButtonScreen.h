// The one-of-many settings screen: one radio row per choice of the menu description, the
// stored value checked, a new choice written at once, and changes made elsewhere to the
// same parameter followed while the screen is open. Main thread only.
#pragma once

#include <QMap>
#include <QString>

#include <list>
#include <string>

#include "menumanager/screens/MenuState.h"

namespace CustomWidgets {
class ConfigRadioButton;
}

class RadioButtonScreen : public MenuState {
    Q_OBJECT
public:
    RadioButtonScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~RadioButtonScreen() override;

    // Checks the row of value without running its action; an unknown value changes nothing.
    void selectValue(const QString &value);
    // Puts the check back on the stored value (absent: the row of absent, or none), so that a
    // choice that was not stored is not shown as made.
    void showStoredValue(const QString &absent);
    void configNotify(const ObserverKeyList &keys) override;

public slots:
    // Every row's choice lands here (through the virtual call, so a subclass may store it
    // its own way); this one writes it as one configuration event.
    virtual void setConfigValue(std::string node, std::string param, std::string value);

protected:
    // Once, from the constructor.
    void fillButtons();

    std::string m_node;
    std::string m_param;
    // Value text to its row; the rows belong to the list.
    QMap<QString, CustomWidgets::ConfigRadioButton *> m_buttons;
    std::list<std::string> m_keys;
};
