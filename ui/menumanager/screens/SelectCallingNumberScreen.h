// The choice of one number of a contact that has two or three: its filled numbers in field
// order under its name; the call keys call the selected one on the current account. The
// contact is the phonebook manager's current contact when the screen is made.
#pragma once

#include <QStringList>

#include "menumanager/screens/EntryCallKeys.h"
#include "menumanager/screens/Screen.h"
#include "phonebook/Contact.h"

class DynamicFields;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class SelectCallingNumberScreen : public Screen {
    Q_OBJECT
public:
    SelectCallingNumberScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    virtual void updateSoftkeys();
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    void moveUp() override;
    void moveDown() override;

    void selectNumber();
    void callSelectedNumber();
    const QString &selectedNumber() const { return m_selected; }
    DynamicFields *rows() const { return m_rows; }
    Label *title() const { return m_title; }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionBack() override;

private:
    Label *m_title;
    DynamicFields *m_rows;
    const Contact m_contact;
    const QStringList m_numbers;
    QString m_selected;
    EntryCallKeys m_keys;
};
