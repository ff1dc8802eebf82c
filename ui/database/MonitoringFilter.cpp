// Filter texts of the generic status reads.
#include "database/MonitoringFilter.h"

#include <QRegularExpression>

namespace {

// Splits at " AND " (any case, surrounded by blanks) outside single or double quotes.
QStringList splitAtAnd(const QString &text)
{
    QStringList pieces;
    // Null outside quotes, otherwise the opening quote character. Only the same character closes
    // it, so an apostrophe inside double quotes is plain text.
    QChar quote;
    int start = 0;
    for (int i = 0; i < text.size(); i++) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        // In "a = 1 AND b = 2" the blank at i = 5 matches: the piece is characters 0 to 4, start
        // becomes 10, and i becomes 9 so that the loop goes on at b.
        if (c.isSpace() && i + 4 < text.size() && text.mid(i + 1, 3).compare("and", Qt::CaseInsensitive) == 0 &&
            text[i + 4].isSpace()) {
            pieces << text.mid(start, i - start);
            start = i + 5;
            i += 4;
        }
    }
    // The rest is added even when empty, so a text ending in "AND " yields an empty piece, which
    // parseFilter rejects.
    pieces << text.mid(start);
    return pieces;
}

}  // namespace

bool isPlainName(const QString &name)
{
    static const QRegularExpression plain("^[A-Za-z_][A-Za-z0-9_]*$");
    return plain.match(name).hasMatch();
}

bool parseFilter(const QString &text, QList<FilterTerm> *terms)
{
    static const QRegularExpression term(
        "^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(==|!=|=)\\s*(-?[0-9]+(?:\\.[0-9]+)?|'[^']*'|\"[^\"]*\")\\s*$");
    terms->clear();
    // A blank filter is valid and means no condition.
    if (text.trimmed().isEmpty())
        return true;
    for (const QString &piece : splitAtAnd(text)) {
        QRegularExpressionMatch m = term.match(piece);
        if (!m.hasMatch()) {
            // Earlier terms are dropped, so a failed parse never leaves half a condition.
            terms->clear();
            return false;
        }
        QString value = m.captured(3);
        QVariant bound;
        // Quotes are tested first, so '1.5' stays text while 1.5 becomes a double and 007 becomes
        // the integer 7.
        if (value.startsWith('\'') || value.startsWith('"'))
            bound = value.mid(1, value.size() - 2);
        else if (value.contains('.'))
            bound = value.toDouble();
        else
            bound = value.toLongLong();
        terms->append({m.captured(1), m.captured(2), bound});
    }
    return true;
}

QString whereClause(const QList<FilterTerm> &terms)
{
    QStringList parts;
    // The number is the term's index, so values must be bound in list order. Connected = 'true'
    // AND Class != 0 becomes: WHERE "Connected" = :f0 AND "Class" != :f1.
    for (int i = 0; i < terms.size(); i++)
        parts << QString("\"%1\" %2 :f%3").arg(terms[i].column, terms[i].op).arg(i);
    return parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
}
