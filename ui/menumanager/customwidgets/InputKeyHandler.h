// The keypad's multi-tap rules: each digit key carries a group of characters, and repeated
// presses of one key step through its group. One handler per keyboard layout: Cyrillic,
// digits and Latin.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace InputKeyHandler {

class InputKeyHandler {
public:
    // The layout ids a handler reports.
    enum Layout { Cyrillic = 0, Digits = 1, Latin = 2 };

    virtual ~InputKeyHandler() = default;
    // key: points at the pressed key's character. The chosen character, upper-cased when
    // upper; the null character for a key without a group.
    virtual QChar handleKey(const char *key, bool upper) = 0;
    // The next press starts at the group's first character.
    virtual void reset() = 0;
    virtual int layout() const = 0;
    // The length of the group the last key chose.
    virtual int groupSize() const = 0;
};

class InputEngKeyHandler : public InputKeyHandler {
public:
    // . , ? ! : ; ' " - + < = > _ / \ | ( ) [ ] { } @ & % ~ ^ $ € ¥ ₽ £
    static const QString kSymbols;

    QChar handleKey(const char *key, bool upper) override;
    void reset() override { m_index = 0; }
    int layout() const override { return Latin; }
    int groupSize() const override { return m_groupSize; }
    // The groups of the keys 1 and * are built on this list.
    void setSymbols(const QString &symbols) { m_symbols = symbols; }
    const QString &symbols() const { return m_symbols; }

protected:
    // The group of a key in this layout; empty for a key outside the table.
    virtual QString group(char key) const;
    // Steps 3 and 4 of a press: the character at the index, wrapping to the first.
    QChar pick(const QString &group);

    char m_lastKey = 0;
    uint8_t m_index = 0;
    int m_groupSize = 0;
    QString m_symbols = kSymbols;
};

class InputRuKeyHandler : public InputEngKeyHandler {
public:
    int layout() const override { return Cyrillic; }

protected:
    QString group(char key) const override;
};

// Digits: every key is its own one-character group, except * (then the symbols).
class InputDigitHandler : public InputEngKeyHandler {
public:
    QChar handleKey(const char *key, bool upper) override;
    int layout() const override { return Digits; }
};

}  // namespace InputKeyHandler
