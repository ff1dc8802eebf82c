// The phonebook manager.
#include "phonebook/PhoneBookManager.h"

#include <cstring>

#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/screens/CallScreen.h"
#include "phonebook/LDAP.h"

namespace {
// Joins the local book, the remote book and the LDAP database behind one object that also
// remembers the current contact and group. The save methods work on that current selection, so it
// has to be set before they are called. Groups are copied page by page from the remote book into a
// new local group. An LDAP answer arrives as raw bytes, is split into name and number, and is
// announced by signal only if it fits the call on the screen.
const char kLogSource[] = "phonebook/PhoneBookManager";
// Contacts read from the remote phonebook per statement while a group is copied.
const unsigned kCopyPage = 500;

// The NUL-terminated text at bytes[*at], read only within length; *at moves past it. A text
// without its NUL ends at the end of the payload.
QString textAt(const uint8_t *bytes, size_t length, size_t *at)
{
    // Reached when the text before it had no NUL, because *at then stands one past the end.
    if (*at >= length)
        return QString();
    const char *start = reinterpret_cast<const char *>(bytes + *at);
    // The search is bounded by the remaining bytes. For "Ann", NUL, "123", NUL (length 8) the
    // first call returns "Ann" and moves *at to 4, the second returns "123" and moves it to 8.
    const void *nul = memchr(start, '\0', length - *at);
    const size_t size = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : length - *at;
    *at += size + 1;
    return QString::fromUtf8(start, static_cast<int>(size));
}

// The call shown on the call screen; -1 without one.
int shownCallId()
{
    const CallScreen *screen = CallsManager::getInstance().getCallScreen();
    return screen ? screen->getCurrentCallId() : -1;
}
}  // namespace

PhoneBookManager &PhoneBookManager::instance()
{
    // Held by pointer and not deleted here, so the manager is not destroyed with the other statics
    // at program exit.
    static PhoneBookManager *manager = new PhoneBookManager;
    return *manager;
}

PhoneBookManager::PhoneBookManager() : m_local(new LocalPhoneBook), m_remote(new RemotePhoneBook)
{
    // Qt needs the type registered at run time before a queued signal can carry it to another
    // thread.
    qRegisterMetaType<Contact>();
    initLDAPDatabase(m_ldap);
}

PhoneBookManager::~PhoneBookManager()
{
    if (m_ldap) {
        if (m_ldap->isOpen())
            m_ldap->close();
        m_ldap->removeConnection();
    }
}

PhoneBook *PhoneBookManager::book(int index)
{
    // Index 0 is the local book and 1 the remote one; any other gives null, which the counting
    // methods turn into 0.
    if (index == 0)
        return m_local.get();
    if (index == 1)
        return m_remote.get();
    return nullptr;
}

unsigned PhoneBookManager::getContactsCount(int index)
{
    PhoneBook *b = book(index);
    return b ? b->getAllContactsCount() : 0;
}

unsigned PhoneBookManager::getGroupContactsCount(int index)
{
    PhoneBook *b = book(index);
    // An empty name means no group is selected. The id cannot tell, since 0 is also the id of the
    // all-contacts group.
    if (!b || m_currentGroup.name.isEmpty())
        return 0;
    return b->getContactsCount(static_cast<unsigned>(m_currentGroup.id));
}

PhoneBookManager::SaveResult PhoneBookManager::saveContactToLocal()
{
    QVector<QString> numbers;
    for (int i = 0; i < 3; i++)
        numbers.append(m_currentContact.getNumber(i));
    if (m_local->hasContact(m_currentContact.getName(), numbers))
        return SaveResult::Duplicate;
    return m_local->addContact(m_currentContact.getName(), numbers, 0) > 0 ? SaveResult::Saved : SaveResult::Failed;
}

PhoneBookManager::SaveResult PhoneBookManager::saveGroupToLocal()
{
    // An empty name passes this test and is then refused by addGroup() with -1, so it ends as
    // Failed.
    if (!m_currentGroup.name.isEmpty() && m_local->hasGroup(m_currentGroup.name))
        return SaveResult::Duplicate;
    const int gid = m_local->addGroup(m_currentGroup.name);
    if (gid <= 0)
        return SaveResult::Failed;
    unsigned failed = 0, copied = 0;
    // A page shorter than 500 ends the loop: 1200 contacts are read as 500, 500 and 200, while
    // exactly 1000 need a third, empty page.
    for (unsigned offset = 0;; offset += kCopyPage) {
        const QList<Contact> page = m_remote->getContacts(offset, kCopyPage, static_cast<unsigned>(m_currentGroup.id));
        const unsigned stored = m_local->addContacts(page, static_cast<unsigned>(gid));
        copied += stored;
        // addContacts() returns 0 when its commit fails, so the whole page then counts as failed.
        failed += static_cast<unsigned>(page.size()) - stored;
        if (page.size() < static_cast<int>(kCopyPage))
            break;
    }
    if (failed != 0) {
        ULOG_ERROR("%s: %u of %u contacts could not be copied", "saveGroupToLocal", failed, failed + copied);
        // The new group and the contacts already copied stay in the local book.
        return SaveResult::Partly;
    }
    return SaveResult::Saved;
}

void PhoneBookManager::processSearchRequest(const uint8_t *payload, size_t length)
{
    size_t at = 0;
    // The order of the two calls is the payload's layout: name first, then number, with at
    // carrying the position between them.
    const QString name = textAt(payload, length, &at);
    const QString number = textAt(payload, length, &at);
    ULOG_DEBUG("%s: LDAP contact name \"%s\", number \"%s\"", "processSearchRequest", qPrintable(name),
               qPrintable(number));
    // An empty number would match every call without a diversion.
    if (number.isEmpty())
        return;
    const Contact contact(0, name, number, 0);
    const int callId = shownCallId();
    const QString callNumber = CallsManager::getInstance().getCallNumber(callId);
    const QString diversion = CallsCacheList::getInstance().getCallField(callId, CallFieldDiversion);
    // The two tests are independent, so both signals go out when the diversion and the call have
    // the same number. The texts must be equal character for character.
    if (number == diversion)
        emit updatedLDAPDiversion(contact);
    if (number == callNumber)
        emit updatedLDAPName(contact);
}
