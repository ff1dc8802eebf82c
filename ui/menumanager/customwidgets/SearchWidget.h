// A search line over a result list, for the phonebook, directory and history screens. The
// widgets do not search: their screen feeds the typed keys in, reads text() back, asks its
// store and hands the result over (setContacts, setCalls). Up and Down move the focus
// between the line and the list. Main thread only.
#pragma once

#include <QList>
#include <QString>

#include "history/HistoryCall.h"
#include "menumanager/customwidgets/CustomQWidget.h"
#include "phonebook/Contact.h"

class BaseInputWidget;
class InputWidget;
class DynamicFields;
class FieldButton;
class QVBoxLayout;

class SearchWidget : public CustomQWidget {
    Q_OBJECT
public:
    explicit SearchWidget(QWidget *parent = nullptr);
    ~SearchWidget() override;

    bool isInputMode() const { return m_inputMode; }
    // key: the pressed key's character; the line takes the focus from the list.
    void inputKey(char key);
    void backspace();
    void moveCursorLeft();
    void moveCursorRight();
    void switchKeyboardLayout();
    QString text() const;
    void updateLanguage() override;

    // Up: from the first result back to the line; from the line to the last result.
    void selectPrevious();
    // Down: from the line to the first result; else the next one (wrapping).
    void selectNext();

    BaseInputWidget *searchLine() const { return m_line; }
    DynamicFields *resultList() const { return m_list; }

signals:
    void changeKeyboardLayout(QString text);

protected:
    // The derived class's line and list, in this order, under the form's main layout.
    void setParts(InputWidget *line, DynamicFields *list);
    // A new result of count entries: the line takes the focus, the list is refilled.
    void resultChanged(int count);
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_inputMode = false;
    BaseInputWidget *m_line = nullptr;
    DynamicFields *m_list = nullptr;
    QVBoxLayout *m_mainLayout;
};

class PBSearchWidget : public SearchWidget {
    Q_OBJECT
public:
    explicit PBSearchWidget(QWidget *parent = nullptr);
    // Rows "name/first number", for the directory screen.
    void setLDAPTextBuilder();
    void setContacts(const QList<Contact> &contacts);
    // An empty contact when there is no result.
    Contact currentContact() const;
    const QList<Contact> &contacts() const { return m_contacts; }

private:
    QList<Contact> m_contacts;
};

class HistorySearchWidget : public SearchWidget {
    Q_OBJECT
public:
    explicit HistorySearchWidget(QWidget *parent = nullptr);
    // A history row: "name / number" (the number alone without a name), the call's time on
    // the right. The history lists write their rows the same way.
    static void writeRow(FieldButton *row, const HistoryCall &call);
    void setCalls(const QList<HistoryCall> &calls);
    // With no result: id 0, empty texts, null time, account 0, no duration.
    HistoryCall currentCall() const;
    const QList<HistoryCall> &calls() const { return m_calls; }

private:
    QList<HistoryCall> m_calls;
};
