// One phonebook in a SQLite file: a contacts table and a groups table. Pages, counts,
// searches and inserts; LocalPhoneBook adds the edits. One process-wide mutex (the
// phonebook mutex) is held for every statement of every phonebook.
#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVector>

#include <memory>
#include <mutex>

#include "database/BaseDatabase.h"
#include "phonebook/Contact.h"
#include "phonebook/PhoneBookGroup.h"

class PhoneBook {
public:
    // Search modes of searchContacts.
    enum SearchMode {
        ByName = 0,         // the name contains the text
        ByNumberPrefix = 1, // the first number starts with the text
        ByCaller = 2,       // one of the three numbers is the text (a caller's number)
    };

    PhoneBook(const QString &path, const QString &contactsTable, const QString &groupsTable);
    virtual ~PhoneBook();
    PhoneBook(const PhoneBook &) = delete;
    PhoneBook &operator=(const PhoneBook &) = delete;

    // Contacts of a group (0: all); 0 on failure.
    unsigned getContactsCount(unsigned groupId);
    unsigned getAllContactsCount();
    // {0, empty} when missing; group 0 is the all-contacts group, read from no table.
    PhoneBookGroup getGroup(unsigned groupId);
    // By name; group 0: the whole book.
    QList<Contact> getContacts(unsigned offset, unsigned count, unsigned groupId);
    // The all-contacts group first, whatever the offset; empty on failure.
    QList<PhoneBookGroup> getGroups(unsigned offset, unsigned count);
    // numbers: three texts. The new id; -1 when refused or on failure.
    int addContact(const QString &name, const QVector<QString> &numbers, unsigned groupId);
    // Each contact with its own numbers into groupId, in one transaction; how many were
    // stored (a refused or failed one is skipped).
    unsigned addContacts(const QList<Contact> &contacts, unsigned groupId);
    int addGroup(const QString &name);
    // In modes 0 and 1 the text is the user's typing and keeps LIKE's '%' and '_'; in mode 2
    // it is a caller's number, matched as data (only letter case is ignored), first by name.
    QList<Contact> searchContacts(const QString &text, unsigned groupId, int mode);

    // The "All contacts" group's name in the current language.
    static QString allContactsName();

protected:
    static std::mutex &mutex();
    // The text to store for a column: empty, never NULL.
    static QString columnText(const QString &text);
    BaseDatabase *database() { return m_database.get(); }
    const QString &contactsTable() const { return m_contactsTable; }
    const QString &groupsTable() const { return m_groupsTable; }
    // The table name in place of %1.
    QString onContacts(const char *text) const { return QString(text).arg(m_contactsTable); }
    QString onGroups(const char *text) const { return QString(text).arg(m_groupsTable); }

private:
    // "Name or Number is empty" and true when the contact cannot be stored.
    static bool refused(const QString &name, const QVector<QString> &numbers);
    static void bindContact(QSqlQuery &query, const QString &name, const QVector<QString> &numbers, unsigned groupId);
    unsigned count(const QString &statement, unsigned groupId);

    std::unique_ptr<BaseDatabase> m_database;
    QString m_contactsTable;
    QString m_groupsTable;
};
