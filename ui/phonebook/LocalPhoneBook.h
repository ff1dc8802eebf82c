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
    // Only the group row; its contacts stay until deleteContacts(id).
    void deleteGroup(unsigned id);
    // groupId 0: every contact.
    void deleteContacts(unsigned groupId);
    void deleteAllGroups();
};
