// Edits of the local phonebook.
#include "phonebook/LocalPhoneBook.h"

#include <QSqlError>
#include <QVariant>

#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"

namespace {
// Changes rows of the local book through the tables, mutex and text helpers inherited from
// PhoneBook. The public methods take the phonebook mutex themselves and hold it until their query
// is gone. Both group deletions go through ungroupAndDelete(), which expects the mutex to be held
// already. The two has...() checks let a caller look for a duplicate before it inserts.
const char kLogSource[] = "phonebook/LocalPhoneBook";
}

LocalPhoneBook::LocalPhoneBook() : PhoneBook(DatabasePath::phonebook, "Contacts", "Groups") {}

void LocalPhoneBook::updateContact(const Contact &contact)
{
    // std::mutex is not recursive: while it is held, no inherited method that locks, such as
    // getContacts() or addContact(), may be called from here, or the thread blocks on itself.
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare("UPDATE " + contactsTable() +
                  " SET name = :name, number = :number1, number2 = :number2, number3 = :number3, "
                  "group_id = :group_id WHERE id = :id");
    query.bindValue(":id", static_cast<unsigned>(contact.getId()));
    query.bindValue(":name", columnText(contact.getName()));
    // The three slots are written together, so a slot that is empty in contact clears the stored
    // number.
    query.bindValue(":number1", columnText(contact.getNumber(0)));
    query.bindValue(":number2", columnText(contact.getNumber(1)));
    query.bindValue(":number3", columnText(contact.getNumber(2)));
    query.bindValue(":group_id", contact.getGroupId());
    if (query.exec())
        ULOG_DEBUG("changed note from phonebook with id = %d", contact.getId());
}

void LocalPhoneBook::updateGroup(const PhoneBookGroup &group)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare("UPDATE " + groupsTable() + " SET name = :name WHERE id = :id");
    query.bindValue(":id", static_cast<unsigned>(group.id));
    query.bindValue(":name", columnText(group.name));
    if (query.exec())
        ULOG_DEBUG("changed group name from phonebook with id = %d to: %s", group.id, qPrintable(group.name));
    else
        ULOG_ERROR("Can't update local phonebook group name. Error: %s", qPrintable(query.lastError().text()));
}

void LocalPhoneBook::deleteContact(unsigned id)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare("DELETE FROM " + contactsTable() + " WHERE id = :id;");
    query.bindValue(":id", id);
    if (query.exec())
        ULOG_DEBUG("delete note from phonebook with id = %d", id);
}

void LocalPhoneBook::deleteGroup(unsigned id)
{
    std::lock_guard<std::mutex> lock(mutex());
    // ungroupAndDelete() does not lock, so the mutex has to be taken here. It reads id 0 as every
    // group, which makes deleteGroup(0) equal to deleteAllGroups().
    if (ungroupAndDelete(id))
        ULOG_DEBUG("delete group = %d from phonebook", id);
}

void LocalPhoneBook::deleteContacts(unsigned groupId)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    // Contacts in no group are stored with group id 0, but 0 does not select them here: it drops
    // the WHERE clause and empties the table.
    if (groupId != 0) {
        query.prepare(onContacts("DELETE FROM \"%1\" WHERE group_id = :group_id;"));
        query.bindValue(":group_id", groupId);
    } else {
        query.prepare(onContacts("DELETE FROM \"%1\";"));
    }
    query.exec();
}

void LocalPhoneBook::deleteAllGroups()
{
    std::lock_guard<std::mutex> lock(mutex());
    ungroupAndDelete(0);
}

bool LocalPhoneBook::ungroupAndDelete(unsigned id)
{
    DBQuery query(database());
    // Both statements or neither: no contact may be left pointing to a deleted group.
    QSqlDatabase &db = database()->database();
    if (!db.transaction())
        ULOG_ERROR("Can't start a transaction. Error: %s", qPrintable(db.lastError().text()));
    // Id 5 gives UPDATE "Contacts" SET group_id = 0 WHERE group_id = :id; while id 0 leaves the
    // clause out and takes every contact out of its group.
    const QString which = id != 0 ? " WHERE group_id = :id" : "";
    query.prepare(onContacts("UPDATE \"%1\" SET group_id = 0") + which + ";");
    if (id != 0)
        query.bindValue(":id", id);
    bool ok = query.exec();
    // The group rows go only after their contacts have been detached. The same query object is
    // prepared again for this, so :id has to be bound a second time.
    if (ok) {
        query.prepare(onGroups("DELETE FROM \"%1\"") + (id != 0 ? " WHERE id = :id;" : ";"));
        if (id != 0)
            query.bindValue(":id", id);
        ok = query.exec();
    }
    // A failed commit falls through to the rollback, just as a failed statement does.
    if (ok && db.commit())
        return true;
    ULOG_ERROR("Can't delete phonebook groups. Error: %s", qPrintable(db.lastError().text()));
    db.rollback();
    return false;
}

bool LocalPhoneBook::hasContact(const QString &name, const QVector<QString> &numbers)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    // Numbers are compared slot by slot, so {"1", "2", ""} and {"2", "1", ""} are different
    // contacts.
    query.prepare(onContacts("SELECT 1 FROM \"%1\" WHERE name = :name AND number = :number1 AND number2 = :number2 "
                             "AND number3 = :number3 LIMIT 1;"));
    // Has to go through columnText() as the inserts do: unused slots are stored as empty text, and
    // in SQL a comparison with NULL is never true, so a null string would miss its own row.
    query.bindValue(":name", columnText(name));
    query.bindValue(":number1", columnText(numbers.value(0)));
    query.bindValue(":number2", columnText(numbers.value(1)));
    query.bindValue(":number3", columnText(numbers.value(2)));
    // next() is true only when a row was found, so a failed statement also reads as not stored.
    return query.exec() && query.next();
}

bool LocalPhoneBook::hasGroup(const QString &name)
{
    std::lock_guard<std::mutex> lock(mutex());
    DBQuery query(database());
    query.prepare(onGroups("SELECT 1 FROM \"%1\" WHERE name = :name LIMIT 1;"));
    query.bindValue(":name", name);
    return query.exec() && query.next();
}
