// Call choice of a server conference.
#include "menumanager/screens/RConferenceHoldCallsScreen.h"

#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/CallLabel.h"

namespace {
// Lists the calls of the current account that are in no conference and lets the user mark them for
// a server conference. Each mark is a pair, an entry in the RemoteConference wait list and the
// icon of the row, and mark() changes both together. The slots keep m_selected in step with the
// marks and then refresh the conference key, which depends on the wait list. show() must run
// first, since it picks the account and builds the rows the slots work on.
const char kLogSource[] = "menumanager/screens/RConferenceHoldCallsScreen";
// The letter after "button" is the Cyrillic capital Es, as the menu description spells it.
const QString kConferenceKey = QString::fromUtf8("button\u0421onference");
const int kUnmarked = 0;
const int kMarked = 2;
}  // namespace

CWCallInfoButton::CWCallInfoButton(const QString &text, QWidget *parent) : FieldButton(text, parent) {}

RConferenceHoldCallsScreen::RConferenceHoldCallsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_list(new ButtonFieldsWidget(0, window ? window->getMainWidget() : nullptr)),
      m_window(window)
{
    setTopWidget(m_head);
    setMainWidget(m_list);
    m_list->setFitToHeight(true);
}

void RConferenceHoldCallsScreen::show(ScreenMsg *message)
{
    delete message;
    // Read before the rows are removed, so that the selection can be put back on the same place in
    // the new list.
    const int selectedRow = m_list->currentIndex();
    m_account = AccountManager::instance().currentAccount();
    m_list->removeAllFields();
    CallsManager &calls = CallsManager::getInstance();
    // Counts only the rows really inserted, so skipped conference calls leave no gaps in the list
    // positions.
    int row = 0;
    for (const CallEntity &call : calls.getCallsByAccount(m_account)) {
        if (call.isInConference())
            continue;
        auto *button = new CWCallInfoButton(callLabel(call, " / "), m_window);
        button->addCheckIcon();
        button->setCallId(call.getCallId());
        m_list->insertWidget(row++, button);
    }
    // The marks start afresh with the rows.
    m_selected = 0;
    m_list->updateCount(row);
    // Keeps the old position within the new rows: position 4 with 3 rows left becomes 2, and -1
    // becomes 0. An empty list selects nothing.
    if (row > 0)
        m_list->selectField(std::min(std::max(selectedRow, 0), row - 1));
    updateConferenceKey();
    BaseScreen::show(nullptr);
}

void RConferenceHoldCallsScreen::moveUp()
{
    m_list->selectPreviousField();
}

void RConferenceHoldCallsScreen::moveDown()
{
    m_list->selectNextField();
}

// Asks the wait list first and touches the icon only after it agreed, so a refused call returns
// false with its icon unchanged. Unmarking has no failure path; it removes by call id alone,
// without the account.
bool RConferenceHoldCallsScreen::mark(CWCallInfoButton *row, bool marked)
{
    RemoteConference &conference = RemoteConference::getInstance();
    if (marked && !conference.addToWaitList(m_account, row->callId()))
        return false;
    if (!marked)
        conference.removeFromWaitLists(row->callId());
    row->setCheckIconState(marked ? kMarked : kUnmarked);
    return true;
}

void RConferenceHoldCallsScreen::showListFull()
{
    ScreenStack::instance().showError("loc.mConferenceListFull", "Conference list is full");
}

void RConferenceHoldCallsScreen::actionOk()
{
    auto *row = dynamic_cast<CWCallInfoButton *>(m_list->currentField());
    if (!row) {
        ULOG_ERROR("Button for action not found");
        return;
    }
    // The wait list, not the icon, decides whether this press marks or unmarks. The counter moves
    // only after the matching change was made.
    if (RemoteConference::getInstance().isInWaitList(m_account, row->callId())) {
        mark(row, false);
        --m_selected;
    } else if (mark(row, true)) {
        ++m_selected;
    } else {
        // The mark follows the list: a call the list refused stays unmarked.
        showListFull();
    }
    updateConferenceKey();
}

void RConferenceHoldCallsScreen::actionSetAll()
{
    const int rows = m_list->count();
    // One unmarked row is enough to mark them all: with 3 rows and 1 marked, 1 < 3 marks every row
    // and the count becomes 3. The next press finds 3 < 3 false and unmarks them, leaving 0.
    const bool marked = m_selected < rows;
    int count = 0;
    bool refused = false;
    for (int i = 0; i < rows; ++i) {
        auto *row = dynamic_cast<CWCallInfoButton *>(m_list->field(i));
        if (!row)
            continue;
        // A refusal does not stop the loop, so the remaining rows still get their turn. The error
        // is shown once at the end, however many calls were refused.
        if (mark(row, marked))
            count += marked ? 1 : 0;
        else
            refused = true;
    }
    m_selected = count;
    updateConferenceKey();
    if (refused)
        showListFull();
}

void RConferenceHoldCallsScreen::updateConferenceKey()
{
    setSoftkey(2, RemoteConference::getInstance().hasEnoughCalls(m_account) ? kConferenceKey : QString());
}

void RConferenceHoldCallsScreen::actionConference()
{
    // The number of calls is tested again here, so a press with too few of them does nothing. The
    // call id passed on is the manager's current call, not the selected row.
    RemoteConference &conference = RemoteConference::getInstance();
    if (conference.hasEnoughCalls(m_account))
        conference.conferenceButtonPressed(m_account, CallsManager::getInstance().getCurrentCallId());
}

void RConferenceHoldCallsScreen::actionBack()
{
    // The wait list belongs to the account and outlives this screen, so it has to be emptied
    // before leaving.
    RemoteConference::getInstance().clearWaitList(m_account);
    ScreenStack::instance().exitScreen(nullptr);
}

bool RConferenceHoldCallsScreen::processVoIPEndCall(const uint8_t *)
{
    // Leaves the same way as the Back key, so the wait list is emptied here too. The payload is
    // not read.
    actionBack();
    return false;
}
