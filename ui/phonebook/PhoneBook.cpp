// A phonebook's queries.
#include "phonebook/PhoneBook.h"

#include <QSqlError>
#include <QVariant>

#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Turns each request into one prepared statement on the book's own database and turns the rows
// back into Contact or PhoneBookGroup values. Table names are put into the statement text, while
// values are bound. A public method takes the shared mutex, builds its query and returns copies,
// so nothing it returns depends on the lock. Group id 0 stands for the whole book when reading and
// for no group when storing.
const char kLogSource[] = "phonebook/PhoneBook";

// Reads columns by name, so the order of columns in the table does not matter.
Contact contactFromRow(const QSqlQuery &row)
{
    return Contact(row.value("id").toInt(), row.value("name").toString(), row.value("number").toString(),
                   row.value("number2").toString(), row.value("number3").toString(), row.value("group_id").toInt());
}

// A caller's number as a LIKE pattern that matches only itself (with ESCAPE '\').
QString literalPattern(QString text)
{
    // The backslash must be doubled first. "a_b" becomes "a\_b"; doubling afterwards would make it
    // "a\\_b", an escaped backslash followed by a live wildcard.
    text.replace('\\', "\\\\");
    text.replace('%', "\\%");
    text.replace('_', "\\_");
    return text;
}

// The placeholder names must stay in step with bindContact(), which fills all five for both
// addContact() and addContacts().
const char kInsertContact[] = "INSERT INTO \"%1\" (name, number, group_id, number2, number3) "
                               "VALUES (:name, :number1, :group_id, :number2, :number3);";

// One bound :name serves all three columns. The ESCAPE clauses are what give the backslashes from
// literalPattern() their meaning.
const char kCallerMatch[] =
    "(number LIKE :name ESCAPE '\\') OR (number2 LIKE :name ESCAPE '\\') OR (number3 LIKE :name ESCAPE '\\')";
}  // namespace

PhoneBook::PhoneBook(const QString &path, const QString &contactsTable, const QString &groupsTable)
    : m_database(new BaseDatabase(path, DatabaseId::phonebook)), m_contactsTable(contactsTable), m_groupsTable(groupsTable)
{
}

PhoneBook::~PhoneBook()
{
    // The connection is closed before it is removed, so that it is not taken away while still
    // open.
    if (m_database->isOpen())
        m_database->close();
    m_database->removeConnection();
}

std::mutex &PhoneBook::mutex()
{
    // A function-local static is shared by every PhoneBook object and is created on first use,
    // which C++ makes thread-safe. It is not recursive, so a method holding it must not call
    // another that locks.
    static std::mutex lock;
    return lock;
}

QString PhoneBook::allContactsName()
{
    // A missing text shows in English rather than as a placeholder word.
    return QString::fromStdString(Localization::instance().text("loc.allContacts", "All contacts"));
}

unsigned PhoneBook::count(const QString &statement, unsigned groupId)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare(statement);
    // The statement must contain :group_id exactly when groupId is not 0; the callers choose their
    // text accordingly.
    if (groupId != 0)
        query.bindValue(":group_id", groupId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toUInt();
}

unsigned PhoneBook::getContactsCount(unsigned groupId)
{
    if (groupId != 0)
        return count(onContacts("SELECT COUNT(*) FROM \"%1\" WHERE group_id = :group_id;"), groupId);
    return count(onContacts("SELECT COUNT(*) FROM \"%1\""), 0);
}

unsigned PhoneBook::getAllContactsCount()
{
    return count(onContacts("SELECT COUNT(*) FROM \"%1\";"), 0);
}

PhoneBookGroup PhoneBook::getGroup(unsigned groupId)
{
    if (groupId == 0)
        return {0, allContactsName()};
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare(onGroups("SELECT * FROM \"%1\" WHERE id = :id;"));
    query.bindValue(":id", groupId);
    if (!query.exec() || !query.next())
        return {};
    return {query.value("id").toInt(), query.value("name").toString()};
}

QList<Contact> PhoneBook::getContacts(unsigned offset, unsigned count, unsigned groupId)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    if (groupId != 0) {
        // Sorting comes before LIMIT and OFFSET, so pages follow one another by name: count 500
        // with offset 1000 gives the 1001st to 1500th contact.
        query.prepare(onContacts(
            "SELECT * FROM \"%1\" WHERE group_id = :group_id ORDER BY name ASC LIMIT :count OFFSET :offset;"));
        query.bindValue(":group_id", groupId);
    } else {
        query.prepare(onContacts("SELECT * FROM \"%1\" ORDER BY name ASC LIMIT :count OFFSET :offset;"));
    }
    query.bindValue(":count", count);
    query.bindValue(":offset", offset);
    QList<Contact> contacts;
    if (!query.exec())
        return contacts;
    while (query.next())
        contacts.append(contactFromRow(query));
    return contacts;
}

QList<PhoneBookGroup> PhoneBook::getGroups(unsigned offset, unsigned count)
{
    // The inner block ends the query and the lock before the localized name is fetched, so the
    // mutex is not held during that call.
    QList<PhoneBookGroup> groups;
    {
        std::lock_guard<std::mutex> lock(mutex());
        DBQuery query(database());
        query.prepare(onGroups("SELECT * FROM \"%1\" ORDER BY name ASC LIMIT :count OFFSET :offset;"));
        query.bindValue(":count", count);
        query.bindValue(":offset", offset);
        if (!query.exec())
            return groups;
        while (query.next())
            groups.append({query.value("id").toInt(), query.value("name").toString()});
    }
    // The extra entry is not counted in count: a request for 10 groups can return 11.
    groups.prepend({0, allContactsName()});
    return groups;
}

bool PhoneBook::refused(const QString &name, const QVector<QString> &numbers)
{
    // A contact needs a name and at least one filled number, in whichever slot. value() returns an
    // empty string past the end, so a shorter vector is accepted.
    if (!name.isEmpty() && !(numbers.value(0).isEmpty() && numbers.value(1).isEmpty() && numbers.value(2).isEmpty()))
        return false;
    ULOG_ERROR("Name or Number is empty");
    return true;
}

QString PhoneBook::columnText(const QString &text)
{
    // A null QString binds as NULL, which the NOT NULL columns refuse: a directory result
    // carries only its first number.
    return text.isNull() ? QStringLiteral("") : text;
}

void PhoneBook::bindContact(QSqlQuery &query, const QString &name, const QVector<QString> &numbers, unsigned groupId)
{
    query.bindValue(":name", columnText(name));
    query.bindValue(":number1", columnText(numbers.value(0)));
    query.bindValue(":group_id", groupId);
    query.bindValue(":number2", columnText(numbers.value(1)));
    query.bindValue(":number3", columnText(numbers.value(2)));
}

int PhoneBook::addContact(const QString &name, const QVector<QString> &numbers, unsigned groupId)
{
    // Checked before locking, so a refused contact costs no wait for the mutex.
    if (refused(name, numbers))
        return -1;
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare(onContacts(kInsertContact));
    bindContact(query, name, numbers, groupId);
    if (!query.exec())
        return -1;
    return query.lastInsertId().toInt();
}

unsigned PhoneBook::addContacts(const QList<Contact> &contacts, unsigned groupId)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    // One transaction: a file opened, written and synced once, not once per contact.
    QSqlDatabase &db = database()->database();
    if (!db.transaction())
        ULOG_ERROR("Can't start a transaction. Error: %s", qPrintable(db.lastError().text()));
    // Prepared once and executed per contact; bindContact() overwrites all five values, so nothing
    // carries over from the contact before.
    query.prepare(onContacts(kInsertContact));
    unsigned stored = 0;
    for (const Contact &c : contacts) {
        const QVector<QString> numbers{c.getNumber(0), c.getNumber(1), c.getNumber(2)};
        // Skipping here leaves the transaction running, so one unusable contact does not cost the
        // others.
        if (refused(c.getName(), numbers))
            continue;
        bindContact(query, c.getName(), numbers, groupId);
        if (query.exec())
            stored++;
    }
    if (db.isOpen() && !db.commit()) {
        // Inserts that succeeded one by one are lost when the commit fails, hence the rollback and
        // a result of 0 instead of stored.
        ULOG_ERROR("Can't store contacts. Error: %s", qPrintable(db.lastError().text()));
        db.rollback();
        return 0;
    }
    return stored;
}

int PhoneBook::addGroup(const QString &name)
{
    if (name.isEmpty())
        return -1;
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare(onGroups("INSERT INTO \"%1\" (name) VALUES (:name);"));
    query.bindValue(":name", name);
    if (!query.exec())
        return -1;
    return query.lastInsertId().toInt();
}

QList<Contact> PhoneBook::searchContacts(const QString &text, unsigned groupId, int mode)
{
    QString where;
    QString order = "name";
    QString pattern;
    QString limit;
    // Each mode supplies the condition and the pattern bound to :name; an unknown mode returns
    // before the mutex is taken.
    switch (mode) {
    case ByName:
        where = "name LIKE :name";
        pattern = "%" + text + "%";
        break;
    case ByNumberPrefix:
        where = "number LIKE :name";
        pattern = text + "%";
        // Within a group the prefix matches are sorted by number; across the whole book they stay
        // sorted by name.
        if (groupId != 0)
            order = "number";
        break;
    // The brackets are needed because AND binds tighter than OR: without them the group condition
    // would restrict only the first number column.
    case ByCaller:
        where = QString("(%1)").arg(kCallerMatch);
        pattern = literalPattern(text);
        limit = " LIMIT 1";
        break;
    default:
        return {};
    }
    const QString group = groupId != 0 ? "group_id = :groupId AND " : "";
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    // Text "12" in mode 1 with group 3 gives WHERE group_id = :groupId AND number LIKE :name ORDER
    // BY number ASC; with "12%" bound. The multi-argument arg() replaces all markers in one pass,
    // so a marker inside an inserted text is not expanded.
    query.prepare(QString("SELECT * FROM \"%1\" WHERE %2%3 ORDER BY %4 ASC%5;")
                      .arg(m_contactsTable, group, where, order, limit));
    if (groupId != 0)
        query.bindValue(":groupId", groupId);
    query.bindValue(":name", pattern);
    QList<Contact> contacts;
    if (!query.exec())
        return contacts;
    while (query.next())
        contacts.append(contactFromRow(query));
    return contacts;
}
