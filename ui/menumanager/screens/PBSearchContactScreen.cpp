// Phonebook search.
#include "menumanager/screens/PBSearchContactScreen.h"

#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/screens/PhoneBookContactsScreen.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// How long a save result stays up.
const int kNoticeMs = 2000;
// Taken off both the left and the right: a body 480 wide gives a notice 400 wide, starting 40 in.
const int kNoticeMargin = 40;
}  // namespace

// The base class's m_search and this class's m_contacts point to the same widget, so the typed
// line and the result list belong together. The key handlers capture this and run when a key is
// pressed, so they see the results of that moment.
PBSearchContactScreen::PBSearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SearchContactScreen(config, window), m_contacts(new PBSearchWidget(window ? window->getMainWidget() : nullptr)),
      m_keys({[this] { return openNumberChoice(); }, [this] { callCurrentContact(); }, [this] { actionBack(); }}),
      m_window(window)
{
    m_search = m_contacts;
    setMainWidget(m_contacts);
    connect(m_contacts, &PBSearchWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
}

// The QPointer turns null when the window destroys the banner first, and deleting null does
// nothing, so the banner is freed once in either order.
PBSearchContactScreen::~PBSearchContactScreen()
{
    delete m_banner.data();
}

void PBSearchContactScreen::saveToLocalWithNotice()
{
    // Built on the first save and reused by later ones.
    if (!m_banner)
        m_banner = new InfoBanner(getSoftkeys(), m_window);
    // The save itself happens inside this line; the banner then reports its result.
    m_banner->setText(RemoteBook::contactSaveText(PhoneBookManager::instance().saveContactToLocal()));
    // In the middle of the body, over the results.
    if (QWidget *body = m_window ? m_window->getMainWidget() : nullptr)
        m_banner->fitTo(QRect(body->mapTo(m_window, QPoint(0, 0)), body->size()).adjusted(kNoticeMargin, 0, -kNoticeMargin, 0));
    m_banner->show();
    hideWidgetAfter(m_banner, kNoticeMs);
}

PhoneBook *PBSearchContactScreen::book() const
{
    return PhoneBookManager::instance().getLocalPhoneBook();
}

// Reads through the virtual book(), so a derived search gets its own book's contacts here and in
// searchResult.
QList<Contact> PBSearchContactScreen::groupContacts() const
{
    const unsigned group = static_cast<unsigned>(PhoneBookManager::instance().getCurrentGroup().id);
    return book()->getContacts(0, PhoneBookGroupsScreen::kMaxEntries, group);
}

QList<Contact> PBSearchContactScreen::searchResult() const
{
    const unsigned group = static_cast<unsigned>(PhoneBookManager::instance().getCurrentGroup().id);
    return book()->searchContacts(m_search->text(), group, PhoneBook::ByName);
}

void PBSearchContactScreen::show(ScreenMsg *message)
{
    setContacts(groupContacts());
    BaseScreen::show(message);
}

// The count and the widget's list change together here. updateState and openNumberChoice rely on
// the count, so new results have to come in through this method.
void PBSearchContactScreen::setContacts(const QList<Contact> &contacts)
{
    m_resultCount = contacts.size();
    m_contacts->setContacts(contacts);
}

void PBSearchContactScreen::inputKey(char key)
{
    // The order matters: the base class handles the key first, the search then reads the line's
    // text, and updateState needs the new result count.
    SearchContactScreen::inputKey(key);
    setContacts(searchResult());
    updateState();
}

void PBSearchContactScreen::actionBackspace()
{
    m_search->backspace();
    setContacts(searchResult());
    updateState();
}

void PBSearchContactScreen::moveUp()
{
    SearchContactScreen::moveUp();
    updateState();
}

void PBSearchContactScreen::moveDown()
{
    SearchContactScreen::moveDown();
    updateState();
}

void PBSearchContactScreen::updateState()
{
    // updateLineSoftkeys comes first so that it runs even without results. On either early return
    // the manager keeps its former current contact.
    if (updateLineSoftkeys() || m_resultCount < 1)
        return;
    setListSoftkeys();
    PhoneBookManager::instance().setCurrentContact(m_contacts->currentContact());
}

void PBSearchContactScreen::setListSoftkeys()
{
    setSoftkey(0, "buttonBack");
    setSoftkey(1, QString());
    setSoftkey(2, "buttonLPBContactOptions");
    setSoftkey(3, "buttonMakeCall");
}

// Takes the contact from the widget, because the manager's current contact can lag behind when
// updateState returned early.
void PBSearchContactScreen::callCurrentContact()
{
    PhoneBookContactsScreen::callContact(m_contacts->currentContact());
}

// False means no choice was opened, either for lack of results or because the contact has fewer
// than two numbers. In the second case the contact has still become current.
bool PBSearchContactScreen::openNumberChoice()
{
    // The choice is for the contact the call would go to, also while the line has the focus.
    if (m_resultCount > 0)
        PhoneBookManager::instance().setCurrentContact(m_contacts->currentContact());
    else
        return false;
    return PhoneBookContactsScreen::openChoiceForCurrentContact();
}

bool PBSearchContactScreen::actionOffhook(BaseScreen *)
{
    m_keys.offhook();
    return true;
}

bool PBSearchContactScreen::actionOnhook()
{
    m_keys.onhook();
    return true;
}

bool PBSearchContactScreen::actionSpeaker(BaseScreen *)
{
    m_keys.speaker();
    return true;
}

bool PBSearchContactScreen::actionHeadset(BaseScreen *)
{
    m_keys.headset();
    return true;
}

void PBSearchContactScreen::actionMakeCall()
{
    m_keys.makeCall();
}

// OK goes the same way as the make-call key, so the number choice applies to it as well.
void PBSearchContactScreen::actionOk()
{
    actionMakeCall();
}

void PBSearchContactScreen::actionAccount(int account)
{
    if (account == AccountManager::instance().currentAccount())
        actionBack();
}

void PBSearchContactScreen::actionGroupListening()
{
    EntryCallKeys::groupListening();
}

void PBSearchContactScreen::actionTransfer()
{
    PhoneBookContactsScreen::transferToContact(m_contacts->currentContact());
}
