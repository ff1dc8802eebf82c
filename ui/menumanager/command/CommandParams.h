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

    // Reads and parses the "Params" of the first key. No key: "Buttons list is empty", no
    // change. No "Params": the error logged, no change. A bad "Account" item logs
    // errorMessage and is skipped; an account outside 1-8 leaves the key inert (-1).
    void load(const QVector<BaseFuncButton *> &buttons, const char *errorMessage);
    // The parsing alone, from the reset values.
    void parse(const std::string &text, const char *errorMessage);

    // The value of the key of every parsed item not named Account, Number or Label.
    QString other(const QString &key) const;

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
