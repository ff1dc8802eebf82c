// The concrete input lines the screens place: an IPv4 address, a host name, Latin letters
// and digits, a name, a password, a number, a PIN and the digits a call screen sends.
// Each fixes its input-type code, its built-in pattern and how it shows its text.
#pragma once

#include "menumanager/customwidgets/InputTextWidget.h"
#include "menumanager/customwidgets/InputWidget.h"

class QTimer;

// Digits with * as the dot; # is ignored. Code 1.
class InputIpWidget : public InputWidget {
    Q_OBJECT
public:
    static const char kPattern[];
    explicit InputIpWidget(QWidget *parent = nullptr);
    void inputKey(char key) override;
};

// Latin letters and digits only, whatever the interface language; its layout cycle is Latin
// automatic, lower, upper, digits. Code 3.
class InputLatinAndDigit : public InputTextWidget {
    Q_OBJECT
public:
    InputLatinAndDigit(QWidget *parent, const QString &placeholder);
    void loadLanguage() override;
    void loadLayoutLabels() override;
};

// A host name: the keys 1 and * add "." and "-" instead of the symbols. Code 2.
class InputDomainNameWidget : public InputLatinAndDigit {
    Q_OBJECT
public:
    static const char kPattern[];
    InputDomainNameWidget(QWidget *parent, const QString &placeholder);
};

// Every word starts with a capital in automatic case. Code 4.
class InputNameWidget : public InputTextWidget {
    Q_OBJECT
public:
    InputNameWidget(QWidget *parent, const QString &placeholder);
    bool isSentenceStart() override;
};

// Shows a bullet for every character once its key is done; text() is what was typed. The
// stored password follows the display by cursor position, and is dropped when the line
// hides. A preset value is never shown, and no text of it is logged. Code 3.
class InputPasswordWidget : public InputTextWidget {
    Q_OBJECT
public:
    InputPasswordWidget(QWidget *parent, const QString &placeholder);
    void inputKey(char key) override;
    void switchKeyboardLayout() override;
    void backspace() override;
    QString text() const override;
    // Empties the display; the stored password stays.
    void setText(const QString &text) override;
    void hide() override;

public slots:
    void finishEnterSymbol() override;

protected:
    bool holdsSecret() const override { return true; }

private:
    void maskLastCharacter();

    QString m_password;
};

// Every key is its own character; the layout key shows "123". Code 6.
class InputNumberWidget : public InputWidget {
    Q_OBJECT
public:
    InputNumberWidget(QWidget *parent, const QString &placeholder);
    void setFocus() override;
};

// A number shown as bullets. Code 6.
class InputPINWidget : public InputNumberWidget {
    Q_OBJECT
public:
    InputPINWidget(QWidget *parent, const QString &placeholder);
    void setLineStyleSheet(const QString &sheet) override;

protected:
    bool holdsSecret() const override { return true; }
};

// The digits a call screen sends: each show keeps them up for the display period.
class CWDialNumber : public InputNumberWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayPeriodMs = 5000;
    CWDialNumber();
    void show() override;
    // Tests only: a shorter period.
    void setDisplayPeriod(int ms) { m_displayPeriod = ms; }
    void hide() override;

private:
    QTimer *m_displayTimer;
    int m_displayPeriod = kDisplayPeriodMs;
};
