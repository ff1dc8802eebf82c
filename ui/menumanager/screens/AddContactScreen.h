// The form that adds a contact to the current group: a name and three numbers. OK exists
// only while the name and at least one number are filled; the form leaves with the new
// contact's id for the screen below. Opened from the call history it starts with the
// entry's name and number. EditContactScreen rewrites the current contact with the same form.
#pragma once

#include <QString>
#include <QVector>

#include "menumanager/screens/Screen.h"

class EditLinesFieldsWidget;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class AddContactScreen : public Screen {
    Q_OBJECT
public:
    // The message text that asks to fill the form from the current history entry.
    static constexpr const char *kFromHistory = "fromHistoryScreen";

    AddContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void exit() override;
    void moveUp() override;
    void moveDown() override;
    void moveLeft() override;
    void moveRight() override;
    void pressDigit(char digit) override;

    void updateSoftkeys();
    void inputKey(char key);
    EditLinesFieldsWidget *form() const { return m_form; }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    // A save key does what OK does.
    void actionSave() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;

protected:
    // A name and at least one number.
    bool isComplete() const;
    QString lineText(int row) const;
    QVector<QString> numbers() const;
    void setLine(int row, const QString &text);
    void leaveWith(int id);

    Label *m_title;
    EditLinesFieldsWidget *m_form;
};
