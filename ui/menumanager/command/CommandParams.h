// A function key's "Params": items "key=value" joined by ",", read from the node of the
// command's first key. Items are not trimmed, the value runs from the first "=", later items
// win; "Account" converts as a decimal integer and must name an account 1 to 8.
#pragma once

#include <QString>
#include <QVector>

#include <string>

class BaseFuncButton;

class CommandParams {
public:
    // Numbers are cut to this many bytes, the make-call field's room.
    static constexpr int kMaxNumberBytes = 255;

    enum MissingParams { KeepValues, ParseEmpty };

    // Reads and parses the "Params" of the first key. No key: "Buttons list is empty", no
    // change. No "Params": with KeepValues the error logged and no change, with ParseEmpty
    // parsed as an empty text. A bad "Account" item logs errorMessage and is skipped; an
    // account outside 1-8 leaves the key inert (-1). False when nothing was parsed.
    bool load(const QVector<BaseFuncButton *> &buttons, const char *errorMessage, MissingParams missing = KeepValues);
    // The parsing alone, from the reset values.
    void parse(const std::string &text, const char *errorMessage);

    // The value of the key of every parsed item not named Account, Number or Label.
    QString other(const QString &key) const;
    // That value as a decimal integer, logging errorMessage when it is none; fallback when
    // the item is absent or bad.
    int otherInt(const QString &key, int fallback, const char *errorMessage) const;
    // A signed decimal as strtol reads it: blanks and a sign first, text after the digits
    // ignored. False without digits or beyond 32 bits.
    static bool toInt(const std::string &text, int &out);

    // A key places calls only with a number and an account.
    bool usable() const { return !number.isEmpty() && account != -1; }
    // An unusable key shows no label; a usable one without a label shows its number.
    void settleLabel()
    {
        if (!usable())
            label.clear();
        else if (label.isEmpty())
            label = number;
    }

    QString label;
    QString number;
    int account = -1;

private:
    QVector<QPair<QString, QString>> m_others;
};
