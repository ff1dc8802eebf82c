// The input lines: BaseInputWidget, the interface the screens and field lists drive (a key
// per call, the erase key, cursor moves, the layout key, the text on OK), with the
// input-type code, an advisory pattern and the placeholder's localisation key; and
// InputWidget, its implementation on one QLineEdit. A pattern never refuses a key: a text
// it rejects gets a red border and a warning. The line takes no focus from Qt; its screen
// feeds it the keys. Lines start hidden. Main thread only.
#pragma once

#include <QString>

#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"

class QLineEdit;
class QRegExpValidator;
class QVBoxLayout;

class BaseInputWidget : public CustomQWidget {
    Q_OBJECT
public:
    // The input-type codes; 8 and others make no line.
    enum InputType { Ip = 1, DomainName = 2, Text = 3, Name = 4, LatinAndDigit = 5, Number = 6, Password = 7, Date = 9, Time = 10 };
    static const char kInvalidStyle[];

    explicit BaseInputWidget(QWidget *parent = nullptr);

    virtual void setText(const QString &text);
    // key: the pressed key's character (0-9, * or #).
    virtual void inputKey(char key);
    virtual void insertSymbol(QChar symbol);
    virtual void validate();
    virtual void backspace();
    virtual void setFocus();
    virtual bool hasFocus() const;
    virtual QString text() const;
    virtual bool isEmpty() const;
    virtual void moveCursorLeft();
    virtual void moveCursorRight();
    virtual void setPlaceholderText(const QString &text);
    // A "loc." key, applied now and on every language switch.
    virtual void setPlaceholderKey(const std::string &key);
    virtual void setInputMask(const QString &mask);
    virtual int cursorPosition() const;
    virtual void setCursorPosition(int position);
    virtual void setRegExp(const std::string &pattern);
    // An empty pattern keeps the earlier one; a new one applies from the next validate.
    virtual void setRegExp(const QString &pattern);
    virtual void switchKeyboardLayout();
    virtual void moveCursor(int direction, int step);
    virtual void setInputType(int type);
    virtual void setLineStyleSheet(const QString &sheet);
    virtual void setAlignment(Qt::Alignment alignment);

    int inputType() const { return m_inputType; }

protected:
    // Focus and validation only: a shown line does not report its visibility.
    void showEvent(QShowEvent *event) override;
    // Lines holding a secret log the length of a rejected text, never the text.
    virtual bool holdsSecret() const { return false; }
    // Judges text: the red border and the warning when the pattern rejects it, no border
    // otherwise; nothing without a pattern. False only for a rejected text.
    bool judge(const QString &text);

    std::string m_placeholderKey;

private:
    int m_inputType = 0;
    QRegExpValidator *m_validator = nullptr;
};

class InputWidget : public BaseInputWidget {
    Q_OBJECT
public:
    InputWidget(QWidget *parent, const QString &placeholder);

    void setText(const QString &text) override;
    void inputKey(char key) override;
    void insertSymbol(QChar symbol) override;
    void validate() override;
    void backspace() override;
    void setFocus() override;
    bool hasFocus() const override;
    QString text() const override;
    bool isEmpty() const override;
    void setPlaceholderText(const QString &text) override;
    void setInputMask(const QString &mask) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    void switchKeyboardLayout() override;
    void moveCursor(int direction, int step) override;
    void setLineStyleSheet(const QString &sheet) override;
    void setAlignment(Qt::Alignment alignment) override;
    void updateLanguage() override;

    QLineEdit *lineEdit() const { return m_lineEdit; }

signals:
    // The label of the keyboard layout now in use.
    void changeKeyboardLayout(QString text);

protected:
    QVBoxLayout *m_layout;
    QLineEdit *m_lineEdit;
};
