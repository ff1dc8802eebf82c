// The condition of a generic status read: comparisons joined by AND, each a plain column
// name, an operator (=, ==, !=) and a value that is always bound, never written into the
// statement text.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

struct FilterTerm {
    QString column;
    QString op;
    QVariant value;
};

// A name of letters, digits and underscores (not starting with a digit).
bool isPlainName(const QString &name);

// Splits a filter text ("account_id = 1", "Connected = 'true' AND Class != 0") at each word
// AND (any case, outside quotes). Numbers become numbers, quoted texts lose their quotes.
// False when a piece is not column, operator and value.
bool parseFilter(const QString &text, QList<FilterTerm> *terms);

// The WHERE clause for terms with placeholders :f0, :f1 ... ("" for no terms).
QString whereClause(const QList<FilterTerm> &terms);
