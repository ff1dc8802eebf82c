// Call history list.
#include "menumanager/screens/HistoryCallScreen.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/menuconfig/Vocabulary.h"

namespace {
// Shows one page of the history and keeps the history manager's current entry equal to the
// highlighted row. show loads the page into m_calls, from which the row builder writes the texts,
// and each move then calls selectCurrentEntry. Calling and transferring read the entry back from
// the manager, not from the list, so the selection has to be renewed after each change of row.
// hide remembers the row and drops the entries, which the next show loads again.
const char kLogSource[] = "menumanager/screens/HistoryCallScreen";
}

// The second handler reads the current entry when it runs, not when it is built, so it calls the
// row highlighted at that moment.
HistoryCallScreen::HistoryCallScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new DynamicFields(window ? window->getMainWidget() : nullptr)),
      m_filter(filterOfType(config ? config->type() : MenuConfig::kScreenHistoryAllCalls)),
      m_keys({nullptr, [this] { callBack(HistoryManager::instance().getCurrentCall()); }, [this] { actionBack(); }})
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
    m_rows->addDateTimeLabels();
    // value(index) gives an empty HistoryCall for an index outside the list, so a row drawn after
    // hide has cleared m_calls does no harm.
    m_rows->setTextBuilder(
        [this](FieldButton *row, int index) { HistorySearchWidget::writeRow(row, m_calls.value(index)); });
}

// A type that is not listed, or a missing config in the constructor, gives the whole history.
HistoryType HistoryCallScreen::filterOfType(int type)
{
    switch (type) {
    case MenuConfig::kScreenHistoryMissedCalls: return Missed;
    case MenuConfig::kScreenHistoryDialedCalls: return Dialed;
    case MenuConfig::kScreenHistoryAnsweredCalls: return Answered;
    default: return All;
    }
}

// Takes ownership of the message: what is needed from it is read before the delete, and the base
// gets null.
void HistoryCallScreen::show(ScreenMsg *message)
{
    auto *answer = dynamic_cast<QuestionResponseMsg *>(message);
    // An answer to a question carries the row to highlight; otherwise the row saved by hide is
    // used. Leaving from row 7 and coming back without an answer highlights row 7 again.
    const int row = answer ? answer->getId() : m_cursor;
    m_calls = HistoryManager::instance().getHistory().getPage(0, kPageSize, m_filter);
    ULOG_DEBUG("Contacts size = %d", m_calls.size());
    const bool returned = message != nullptr;
    delete message;
    // Coming back with a message to a list that is now empty leaves the screen at once. Opened
    // without a message, an empty list is still shown.
    if (returned && m_calls.isEmpty()) {
        actionBack();
        return;
    }
    // m_calls is already filled here, because the rows take their text from it. The count comes
    // before the index, so that the row to highlight exists.
    m_rows->setCount(m_calls.size());
    m_rows->setCurrentIndex(row);
    updateSoftkeys();
    if (m_filter == All || m_filter == Missed)
        MissedCallsController::instance().resetMissedCalls();
    BaseScreen::show(nullptr);
    selectCurrentEntry();
}

// The row is saved first, while the list widget still has its state; the entries are cleared only
// after the base has hidden the screen.
void HistoryCallScreen::hide()
{
    m_cursor = m_rows->currentIndex();
    BaseScreen::hide();
    m_calls.clear();
}

// An empty list blanks keys 1 to 3, as there is no entry to act on; key 0 is not touched.
void HistoryCallScreen::updateSoftkeys()
{
    const bool any = !m_calls.isEmpty();
    setSoftkey(1, any ? "buttonHistorySearch" : "");
    setSoftkey(2, any ? "buttonHistoryOptions" : "");
    setSoftkey(3, any ? "buttonMakeCall" : "");
}

// Without a valid row an empty entry is stored, so the call keys find no number and do not dial a
// previously selected one.
void HistoryCallScreen::selectCurrentEntry()
{
    const int index = m_rows->currentIndex();
    HistoryManager::instance().setCurrentCall(index >= 0 && index < m_calls.size() ? m_calls.at(index) : HistoryCall());
}

void HistoryCallScreen::moveUp()
{
    m_rows->selectPrevious();
    selectCurrentEntry();
}

void HistoryCallScreen::moveDown()
{
    m_rows->selectNext();
    selectCurrentEntry();
}

void HistoryCallScreen::callBack(const HistoryCall &call)
{
    if (!call.getNumber().isEmpty())
        CallsManager::getInstance().commonProcessMakeCall(call.getNumber().toStdString(),
                                                          static_cast<int>(call.getAccount()));
}

bool HistoryCallScreen::actionOffhook(BaseScreen *)
{
    m_keys.offhook();
    return true;
}

bool HistoryCallScreen::actionOnhook()
{
    m_keys.onhook();
    return true;
}

bool HistoryCallScreen::actionSpeaker(BaseScreen *)
{
    m_keys.speaker();
    return true;
}

bool HistoryCallScreen::actionHeadset(BaseScreen *)
{
    m_keys.headset();
    return true;
}

// In standby no call device is active, so one is selected before the call is placed. An entry
// without a number is logged and leaves the audio untouched.
void HistoryCallScreen::actionMakeCall()
{
    const HistoryCall call = HistoryManager::instance().getCurrentCall();
    if (call.getNumber().isEmpty()) {
        ULOG_ERROR("Number not found. Can't call!");
        return;
    }
    if (Audio::getInstance().isStandby())
        Audio::getInstance().selectCallDevice();
    callBack(call);
}

void HistoryCallScreen::actionRedial()
{
    actionMakeCall();
}

void HistoryCallScreen::actionOk()
{
    actionMakeCall();
}

// Only the key of the current account closes the list; other accounts' keys do nothing.
void HistoryCallScreen::actionAccount(int account)
{
    if (account == AccountManager::instance().currentAccount())
        actionBack();
}

void HistoryCallScreen::actionGroupListening()
{
    EntryCallKeys::groupListening();
}

void HistoryCallScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void HistoryCallScreen::actionTransfer()
{
    CallsManager::getInstance().transferToNumber(HistoryManager::instance().getCurrentCall().getNumber().toStdString());
}
