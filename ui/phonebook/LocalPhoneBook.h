// The user's own phonebook (phonebook.db): the queries of PhoneBook plus edits and deletes.
#pragma once

#include "phonebook/PhoneBook.h"

class LocalPhoneBook : public PhoneBook {
public:
    LocalPhoneBook();

    // Success is only logged: an id that is not in the table changes nothing and still logs
    // the success line.
    void updateContact(const Contact &contact);
    void updateGroup(const PhoneBookGroup &group);
    void deleteContact(unsigned id);
    // The group row; its contacts stay in the book, in no group (group id 0), so that none
    // names a group that is gone.
    void deleteGroup(unsigned id);
    // groupId 0: every contact.
    void deleteContacts(unsigned groupId);
    // Every group; all contacts stay, in no group.
    void deleteAllGroups();

    // Whether a contact with this name and these three numbers is stored already.
    bool hasContact(const QString &name, const QVector<QString> &numbers);
    // Whether a group of this name is stored already.
    bool hasGroup(const QString &name);

private:
    // Group id (0: every group) out of its contacts, then the group rows; one transaction.
    bool ungroupAndDelete(unsigned id);
};
