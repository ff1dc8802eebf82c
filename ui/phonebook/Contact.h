// One phonebook entry as the whole program handles it: phonebooks return it, the call
// screens receive it from the directory look-up. A copyable value.
#pragma once

#include <QString>
#include <QMetaType>
#include <QStringList>
#include <QVector>

class Contact {
public:
    Contact();
    Contact(int id, const QString &name, const QString &number, int groupId);
    Contact(int id, const QString &name, const QString &number1, const QString &number2, const QString &number3,
            int groupId);
    virtual ~Contact() = default;
    Contact(const Contact &) = default;
    Contact &operator=(const Contact &) = default;

    int getId() const { return m_id; }
    const QString &getName() const { return m_name; }
    int getGroupId() const { return m_groupId; }
    // index 0..2; any other logs an error and gives the first number.
    QString getNumber(int index) const;
    int getNumbersCount() const;
    QString getFirstNumber() const;
    QStringList getNumbers(bool onlyFilled) const;
    void setData(const QString &name, const QVector<QString> &numbers);

private:
    int m_id = 0;
    QString m_name;
    QVector<QString> m_numbers{QString(), QString(), QString()};
    int m_groupId = 0;
};

// Carried by the phonebook manager's signals, also across threads.
Q_DECLARE_METATYPE(Contact)
