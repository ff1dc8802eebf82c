// Call history entry options.
#include "menumanager/screens/HistoryOptsScreen.h"

#include "history/HistoryManager.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/AddContactScreen.h"
#include "menumanager/screens/HistoryCallScreen.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Offers the actions for the current history entry and carries out a delete once its question is
// answered. actionOk notes the pending delete before the question opens; the answer comes back
// through show, where processAnswer matches it with the note and removes the entries. The screen
// then closes if something was confirmed and is shown again if not. The kind of list that "delete
// all" works on is found from the screen stack, not stored here.
const char kAddToContacts[] = "History.Options.AddToContacts";
}

HistoryOptsScreen::HistoryOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : MenuState(config, window)
{
    for (const char *row : {"History.Options.Info", kAddToContacts, "History.Options.Delete", "History.Options.DeleteAll"})
        m_fields->setFieldEnabled(row, true);
    hide();
}

// Searches from the top of the stack down, so the nearest list wins. The search screen is not a
// HistoryCallScreen and is passed over: missed list, search, options gives Missed.
HistoryType HistoryOptsScreen::listFilter()
{
    const QList<BaseScreen *> stack = ScreenStack::instance().screens();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto *list = dynamic_cast<HistoryCallScreen *>(*it))
            return list->filter();
    return All;
}

// A negative result from take means there is no confirmed action, and nothing is deleted. The
// single delete uses the current entry, which therefore has to stay the same while the question is
// open.
bool HistoryOptsScreen::processAnswer(ScreenMsg *message)
{
    const int pending = m_pending.take(message);
    if (pending < 0)
        return false;
    History &history = HistoryManager::instance().getHistory();
    if (pending == deleteOne)
        history.deleteById(HistoryManager::instance().getCurrentCall().getId());
    else if (pending == deleteAll)
        history.deleteByType(listFilter());
    return true;
}

// The row is enabled first, since an earlier entry may have greyed it. Finding the number is not
// enough, the name has to match too: an entry "Ann" with 101 can still be added when 101 is stored
// only as "Bob".
void HistoryOptsScreen::updateAddToContacts()
{
    m_fields->setFieldEnabled(kAddToContacts, true);
    const HistoryCall call = HistoryManager::instance().getCurrentCall();
    int known = 0;
    for (const Contact &contact :
         PhoneBookManager::instance().getLocalPhoneBook()->searchContacts(call.getNumber(), 0, PhoneBook::ByCaller))
        if (contact.getName() == call.getName())
            known++;
    if (known > 0)
        m_fields->setFieldEnabled(kAddToContacts, false);
    m_fields->updateCount(4 - known);
}

// The answer is evaluated before the message is deleted, and the base gets null because the
// message is used up here.
void HistoryOptsScreen::show(ScreenMsg *message)
{
    const bool close = processAnswer(message);
    updateAddToContacts();
    delete message;
    if (close)
        returnWithMessage(nullptr);
    else
        BaseScreen::show(nullptr);
}

void HistoryOptsScreen::openDeleteAllQuestion(const QString &row)
{
    const struct {
        HistoryType filter;
        const char *key;
        const char *fallback;
    } questions[] = {
        {Missed, "loc.DeleteAllMissedCallsQuestion", "Delete all missed calls?"},
        {Dialed, "loc.DeleteAllDialedCallsQuestion", "Delete all dialled calls?"},
        {Answered, "loc.DeleteAllAnsweredCallsQuestion", "Delete all answered calls?"},
    };
    // The same filter as the one processAnswer will delete by, so the question names what is
    // removed. All has no row in the table and keeps the general question.
    const HistoryType filter = listFilter();
    std::string question = Localization::instance().text("loc.DeleteAllCallsQuestion", "Delete the whole history?");
    for (const auto &q : questions)
        if (q.filter == filter)
            question = Localization::instance().text(q.key, q.fallback);
    BaseScreen *screen = ScreenFactory::instance().create(row.toStdString());
    // Without a screen of its own the row falls back to the menu's usual handling, and no message
    // has been allocated yet.
    if (!screen) {
        MenuState::actionOk();
        return;
    }
    ScreenStack::instance().showScreen(screen, new QuestionRequestMsg(QString::fromStdString(question)));
}

// The message tells the form that it was opened from the history; the form's screen is created by
// the row's name.
void HistoryOptsScreen::openContactForm(const QString &row)
{
    BaseScreen *screen = ScreenFactory::instance().create(row.toStdString());
    if (!screen) {
        MenuState::actionOk();
        return;
    }
    ScreenStack::instance().showScreen(screen, new ScreenMsg(AddContactScreen::kFromHistory, -1));
}

// The pending action is noted before the question opens, so that its answer finds it. "Delete all"
// opens its question here because the text depends on the list; a single delete leaves that to the
// menu.
void HistoryOptsScreen::actionOk()
{
    const QString row = currentRow();
    if (row == "History.Options.Delete") {
        m_pending.set(deleteOne);
        MenuState::actionOk();
    } else if (row == "History.Options.DeleteAll") {
        m_pending.set(deleteAll);
        openDeleteAllQuestion(row);
    } else if (row == kAddToContacts) {
        openContactForm(row);
    } else {
        MenuState::actionOk();
    }
}
