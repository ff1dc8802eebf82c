// The time ("hh:mm:ss") and date ("dd.MM.yyyy") editors of the input screen: three fields
// behind one cursor counted over the whole text (the separators take no position), filled
// with "now" when shown. A text the pattern rejects gets the red border and clears the
// validity flag, which the input screen checks before applying. The time editor follows
// "TimeFormat" ("24" or "12" hours). Main thread only.
#pragma once

#include <array>
#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "menumanager/customwidgets/InputWidget.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

class TimeEditWidget : public BaseInputWidget, public IObserver {
    Q_OBJECT
public:
    static const char kPattern24[];
    static const char kPattern12[];

    explicit TimeEditWidget(QWidget *parent = nullptr);
    ~TimeEditWidget() override;

    // Splits at the separator into the fields, each padded with "0" on the left (a date's
    // year as given), then validates.
    void setText(const QString &text) override;
    void inputKey(char key) override;
    // Latin-1 characters only; others are ignored.
    void insertSymbol(QChar symbol) override;
    void validate() override;
    void backspace() override;
    // The last field, the cursor at the very end.
    void setFocus() override;
    bool hasFocus() const override;
    QString text() const override;
    bool isEmpty() const override;
    void moveCursorLeft() override;
    void moveCursorRight() override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    void setLineStyleSheet(const QString &sheet) override;
    void setAlignment(Qt::Alignment alignment) override;
    void configNotify(const ObserverKeyList &keys) override;
    // Input type, pattern, field lengths and separators.
    virtual void initFormat();

    bool isValid() const { return m_valid; }
    QLineEdit *field(int index) const { return m_fields[index]; }
    // "Now" in this editor's format.
    virtual QString currentValue() const;

protected:
    void showEvent(QShowEvent *event) override;
    void setFormat(int type, const QString &pattern, std::array<int, 3> lengths, const QString &separator);

private:
    // The field that holds a whole-text position, and its first position.
    int fieldAt(int position) const;
    int fieldStart(int index) const;
    int lastPosition() const;
    // Gives a field the focus with its cursor at offset.
    void enterField(int index, int offset);

    QHBoxLayout *m_layout;
    std::array<QLineEdit *, 3> m_fields{};
    std::array<QLabel *, 2> m_delimiters{};
    std::array<int, 3> m_lengths{{2, 2, 2}};
    QString m_separator = ":";
    // The field the editor gave the focus last; -1 before any.
    int m_current = -1;
    bool m_valid = true;
    std::list<std::string> m_keys;
};

class DateEditWidget : public TimeEditWidget {
    Q_OBJECT
public:
    static const char kPattern[];

    explicit DateEditWidget(QWidget *parent = nullptr);
    void initFormat() override;

protected:
    QString currentValue() const override;
};
