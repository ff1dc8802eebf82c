// The keypad's character groups per layout.
#include "menumanager/customwidgets/InputKeyHandler.h"

namespace InputKeyHandler {

// Turns a key press into a character by finding the key's group and stepping an index through it.
// The letter handlers share handleKey and differ in the virtual group; the Cyrillic one replaces
// the letters of 2 to 9 and leaves the other keys to the Latin table. The index lasts between
// calls, so the owner calls reset to end a run of presses.
const QString InputEngKeyHandler::kSymbols = QString::fromUtf8(".,?!:;'\"-+<=>_/\\|()[]{}@&%~^$€¥₽£");

QString InputEngKeyHandler::group(char key) const
{
    static const char *const letters[] = {"abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};
    if (key >= '2' && key <= '9')
        return QString::fromLatin1(letters[key - '2']);
    switch (key) {
    case '1':
        return m_symbols;
    case '0':
        return " ";
    case '*':
        return "*" + m_symbols;
    case '#':
        return "#";
    default:
        return QString();
    }
}

QString InputRuKeyHandler::group(char key) const
{
    static const char *const letters[] = {"абвг", "дежз", "ийкл", "мноп", "рсту", "фхцч", "шщъы", "ьэюя"};
    if (key >= '2' && key <= '9')
        return QString::fromUtf8(letters[key - '2']);
    return InputEngKeyHandler::group(key);
}

// The group must not be empty, since wrapping reads group[0]. The index ends one past the choice:
// on "abc" four presses give a, b, c and a, as index 3 equals the size.
QChar InputEngKeyHandler::pick(const QString &group)
{
    m_groupSize = group.size();
    QChar chosen;
    if (m_index < m_groupSize) {
        chosen = group[m_index];
    } else {
        m_index = 0;
        chosen = group[0];
    }
    ++m_index;
    return chosen;
}

QChar InputEngKeyHandler::handleKey(const char *key, bool upper)
{
    if (!key)
        return QChar();
    if (*key != m_lastKey) {
        m_index = 0;
        m_lastKey = *key;
    }
    const QString chars = group(*key);
    if (chars.isEmpty()) {
        m_index = 0;
        return QChar();
    }
    const QChar chosen = pick(chars);
    return upper ? chosen.toUpper() : chosen.toLower();
}

QChar InputDigitHandler::handleKey(const char *key, bool)
{
    if (!key)
        return QChar();
    QString chars;
    if (*key == '*') {
        chars = "*" + m_symbols;
    } else {
        // Every key but * starts afresh, so a digit repeats itself.
        m_index = 0;
        if ((*key >= '0' && *key <= '9') || *key == '#')
            chars = QString(QChar::fromLatin1(*key));
    }
    if (chars.isEmpty())
        return QChar();
    return pick(chars);
}

}  // namespace InputKeyHandler
