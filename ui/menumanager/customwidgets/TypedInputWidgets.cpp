// The typed input lines.
#include "menumanager/customwidgets/TypedInputWidgets.h"

#include <QLineEdit>
#include <QTimer>

#include "log/Log.h"
#include "menumanager/customwidgets/InputKeyHandler.h"

namespace {
const char kLogSource[] = "customwidgets/TypedInputWidgets";
const QChar kBullet(0x2022);
// 8226 is the decimal form of 0x2022, so the style sheet and kBullet name the same character.
const char kBulletSheet[] = "lineedit-password-character: 8226";
}  // namespace

// Each part runs from 0 to 255 and may have leading zeros: "010" passes, "256" does not.
const char InputIpWidget::kPattern[] =
    "^(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\.(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\."
    "(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\.(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])$";

// At least one dot is needed. A label before a dot has at most 1 + 61 + 1 = 63 characters and
// neither starts nor ends with a hyphen; the last label needs two or more, so "a.b" does not
// match.
const char InputDomainNameWidget::kPattern[] =
    "(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]";

InputIpWidget::InputIpWidget(QWidget *parent) : InputWidget(parent, QString())
{
    setInputType(Ip);
    setAlignment(Qt::AlignCenter);
    setRegExp(QString(kPattern));
}

void InputIpWidget::inputKey(char key)
{
    if (key == '#') {
        ULOG_DEBUG("Ignore");
        return;
    }
    insertSymbol(key == '*' ? QChar('.') : QChar::fromLatin1(key));
}

InputLatinAndDigit::InputLatinAndDigit(QWidget *parent, const QString &placeholder)
    : InputTextWidget(parent, placeholder)
{
    // The base constructor ran the base's loaders: take this line's own from the start.
    loadLanguage();
    loadLayoutLabels();
    resetLayout();
}

void InputLatinAndDigit::loadLanguage()
{
    m_language = English;
}

void InputLatinAndDigit::loadLayoutLabels()
{
    m_labels = {"Abc", "abc", "ABC", "123"};
    m_labelIndex = 0;
}

InputDomainNameWidget::InputDomainNameWidget(QWidget *parent, const QString &placeholder)
    : InputLatinAndDigit(parent, placeholder)
{
    m_latin->setSymbols(".-");
    m_cyrillic->setSymbols(".-");
    setInputType(DomainName);
    setAlignment(Qt::AlignCenter);
    setRegExp(QString(kPattern));
}

InputNameWidget::InputNameWidget(QWidget *parent, const QString &placeholder) : InputTextWidget(parent, placeholder)
{
    setInputType(Name);
}

// Looks only at the character before the cursor: true right after a space, false at position 0 or
// in an empty line.
bool InputNameWidget::isSentenceStart()
{
    const QString shown = text();
    const int position = cursorPosition();
    return !shown.isEmpty() && position > 0 && position <= shown.size() && shown[position - 1] == ' ';
}

InputPasswordWidget::InputPasswordWidget(QWidget *parent, const QString &placeholder)
    : InputTextWidget(parent, placeholder)
{
}

void InputPasswordWidget::inputKey(char key)
{
    // The base decides whether a key adds a character or changes the last one, so the display's
    // length before and after tells which happened. It is read through InputWidget::text() because
    // text() here returns the password. Masking swaps one character for one and does not disturb
    // the count.
    const int before = InputWidget::text().size();
    const int position = cursorPosition();
    InputTextWidget::inputKey(key);
    const QString shown = InputWidget::text();
    if (shown.size() == before + 1) {
        // A new character at the cursor.
        m_password.insert(std::min(position, int(m_password.size())), shown[position]);
    } else if (shown.size() == before && position > 0 && position <= m_password.size()) {
        // The same key again: its new candidate replaces the one before the cursor.
        m_password[position - 1] = shown[position - 1];
    }
}

void InputPasswordWidget::finishEnterSymbol()
{
    InputTextWidget::finishEnterSymbol();
    maskLastCharacter();
}

void InputPasswordWidget::switchKeyboardLayout()
{
    maskLastCharacter();
    InputTextWidget::switchKeyboardLayout();
}

void InputPasswordWidget::backspace()
{
    // Both values are taken before the base call changes them. With "abc" stored and the cursor at
    // 2, index 1 goes, the "b"; if the display did not shrink, the password stays whole.
    const int position = cursorPosition();
    const int before = InputWidget::text().size();
    InputTextWidget::backspace();
    if (InputWidget::text().size() < before && position > 0 && position <= m_password.size())
        m_password.remove(position - 1, 1);
}

QString InputPasswordWidget::text() const
{
    return m_password;
}

void InputPasswordWidget::setText(const QString &)
{
    InputWidget::setText(QString());
}

void InputPasswordWidget::hide()
{
    m_password.clear();
    InputTextWidget::hide();
}

void InputPasswordWidget::maskLastCharacter()
{
    // The typed character stands before the cursor, at the end or where the user edits.
    const QString shown = InputWidget::text();
    const int position = cursorPosition();
    // A bullet before the cursor means the character is already masked, so repeated calls change
    // nothing.
    if (shown.isEmpty() || position == 0 || shown[position - 1] == kBullet)
        return;
    // The bullet goes in behind the character, the cursor steps back between them, the character
    // is deleted and the cursor returns to where it was. The calls go to InputWidget and the line
    // edit directly, because this class's backspace() would also remove the character from
    // m_password.
    InputWidget::insertSymbol(kBullet);
    moveCursor(-1, 1);
    m_lineEdit->backspace();
    moveCursor(1, 1);
}

InputNumberWidget::InputNumberWidget(QWidget *parent, const QString &placeholder) : InputWidget(parent, placeholder)
{
    setInputType(Number);
}

void InputNumberWidget::setFocus()
{
    InputWidget::setFocus();
    emit changeKeyboardLayout("123");
}

InputPINWidget::InputPINWidget(QWidget *parent, const QString &placeholder) : InputNumberWidget(parent, placeholder)
{
    m_lineEdit->setEchoMode(QLineEdit::Password);
    // Even an empty sheet must pass through the override, which adds the bullet rule; the echo
    // mode alone leaves the mask character to the style.
    setLineStyleSheet(QString());
}

void InputPINWidget::setLineStyleSheet(const QString &sheet)
{
    // The border of a rejected number must not take the bullets away.
    InputNumberWidget::setLineStyleSheet(sheet + (sheet.isEmpty() ? "" : "; ") + kBulletSheet);
}

CWDialNumber::CWDialNumber() : InputNumberWidget(nullptr, QString()), m_displayTimer(new QTimer(this))
{
    m_displayTimer->setSingleShot(true);
    connect(m_displayTimer, &QTimer::timeout, this, [this] { hide(); });
}

void CWDialNumber::show()
{
    // Starting a running timer restarts it: a second show after 3000 ms keeps the line up until
    // 8000 ms. The period is read here, so a change applies from the next show.
    m_displayTimer->start(m_displayPeriod);
    InputNumberWidget::show();
}

void CWDialNumber::hide()
{
    // After an early hide, no timeout is left to hide the line a second time.
    m_displayTimer->stop();
    InputNumberWidget::hide();
}
