// The owner of the phone's phonebooks: the local and remote phonebooks and the LDAP results
// database. Keeps the contact and group the phonebook screens work on, copies remote
// entries into the local phonebook, and turns the LDAP lookup program's answer about a
// caller into signals for the call screens. Made on first use, never freed; main thread.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "database/BaseDatabase.h"
#include "phonebook/Contact.h"
#include "phonebook/LocalPhoneBook.h"
#include "phonebook/PhoneBookGroup.h"
#include "phonebook/RemotePhoneBook.h"

class PhoneBookManager : public QObject {
    Q_OBJECT

public:
    static PhoneBookManager &instance();
    ~PhoneBookManager() override;

    LocalPhoneBook *getLocalPhoneBook() { return m_local.get(); }
    RemotePhoneBook *getRemotePhoneBook() { return m_remote.get(); }
    BaseDatabase *getLDAPDatabase() { return m_ldap.get(); }

    // book 0 local, 1 remote; any other 0.
    unsigned getContactsCount(int book);
    // Contacts of the current group in book 0 or 1; 0 while the group has no name.
    unsigned getGroupContactsCount(int book);
    PhoneBookGroup getCurrentGroup() const { return m_currentGroup; }
    void setCurrentGroup(const PhoneBookGroup &group) { m_currentGroup = group; }
    Contact getCurrentContact() const { return m_currentContact; }
    void setCurrentContact(const Contact &contact) { m_currentContact = contact; }

    enum class SaveResult {
        Saved,
        // The local phonebook holds the same contact, or a group of that name, already.
        Duplicate,
        // Refused (no name, no number) or a database error: nothing stored.
        Failed,
        // The group was made but some of its contacts could not be copied (the rest were).
        Partly,
    };
    // The current contact into the local phonebook, in no group.
    SaveResult saveContactToLocal();
    // The current remote group and all its contacts into the local phonebook.
    SaveResult saveGroupToLocal();

public slots:
    // The payload of rbuContactInfo: the name and the number, each NUL-terminated, read only
    // within length. Emits updatedLDAPDiversion and/or updatedLDAPName when the number is the
    // shown call's diversion or number.
    void processSearchRequest(const uint8_t *payload, size_t length);

signals:
    void updatedLDAPName(Contact contact);
    void updatedLDAPDiversion(Contact contact);

private:
    PhoneBookManager();
    PhoneBook *book(int index);

    Contact m_currentContact;
    PhoneBookGroup m_currentGroup;
    std::unique_ptr<LocalPhoneBook> m_local;
    std::unique_ptr<RemotePhoneBook> m_remote;
    std::unique_ptr<BaseDatabase> m_ldap;
};
