// Phonebook entry.
#include "phonebook/Contact.h"

#include "log/Log.h"

namespace {
// Holds a contact's numbers in three slots where an empty string marks an unused one, so the
// readers either keep the slot positions or skip the empty slots.
const char kLogSource[] = "phonebook/Contact";
}

Contact::Contact() = default;

Contact::Contact(int id, const QString &name, const QString &number, int groupId)
    : m_id(id), m_name(name), m_numbers{number, QString(), QString()}, m_groupId(groupId)
{
}

Contact::Contact(int id, const QString &name, const QString &number1, const QString &number2,
                 const QString &number3, int groupId)
    : m_id(id), m_name(name), m_numbers{number1, number2, number3}, m_groupId(groupId)
{
}

QString Contact::getNumber(int index) const
{
    if (index < 0 || index >= m_numbers.size()) {
        ULOG_ERROR("%s: invalid id: %d", "number", index);
        // value(0) yields an empty string instead of failing if the vector has no elements.
        return m_numbers.value(0);
    }
    return m_numbers[index];
}

int Contact::getNumbersCount() const
{
    int n = 0;
    for (const QString &number : m_numbers)
        n += number.isEmpty() ? 0 : 1;
    return n;
}

QString Contact::getFirstNumber() const
{
    // The first filled slot need not be slot 0: {"", "12", "34"} gives "12".
    for (const QString &number : m_numbers)
        if (!number.isEmpty())
            return number;
    return QString();
}

QStringList Contact::getNumbers(bool onlyFilled) const
{
    QStringList out;
    for (const QString &number : m_numbers)
        if (!onlyFilled || !number.isEmpty())
            out << number;
    return out;
}

void Contact::setData(const QString &name, const QVector<QString> &numbers)
{
    m_name = name;
    m_numbers = numbers;
    // Keeps indexes 0 to 2 valid whatever the caller passed: two numbers gain an empty third, and
    // a fourth is dropped.
    m_numbers.resize(3);
}
