// The field list of a form: rows are input lines made from input-type codes (1 IP address,
// 2 domain name, 3 text, 4 name, 5 Latin letters and digits, 6 number, 7 password, 9 date,
// 10 time). The text lines' keyboard-layout label is passed on for the screen's layout key.
// Main thread only.
#pragma once

#include "menumanager/customwidgets/Fields.h"

class BaseInputWidget;

class EditLinesFieldsWidget : public Fields {
    Q_OBJECT
public:
    explicit EditLinesFieldsWidget(int count, QWidget *parent = nullptr);

    // The new row, inserted at index; null (nothing inserted) for any other code.
    BaseInputWidget *insertInputWidget(int index, int type, const QString &placeholder);
    // The row as an input line; null when it is none.
    BaseInputWidget *inputWidget(int index) const;
    BaseInputWidget *currentInputWidget() const;
    // Every row's text emptied.
    void clearInputs();
    void switchKeyboardLayout();
    void moveCursorLeft();
    void moveCursorRight();
    // False while row `required` is empty; else whether any of the rows first .. first + 2
    // holds something (a contact: a name and at least one of three numbers).
    bool hasRequiredInputs(int required, int first) const;

    void selectField(int index) override;
    void hide() override;
    void updateLanguage() override;

signals:
    void changeKeyboardLayout(QString text);

private:
    void forEachInput(const std::function<void(BaseInputWidget *)> &action) const;
};
