// Held calls list of a local conference.
#include "menumanager/screens/HoldCallsListScreen.h"

#include <cstring>

#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/CallLabel.h"

namespace {
// Lists the current account's calls other than one base call, and adds the call of the chosen row
// to the local conference. The first show takes the base call's id from its message and keeps it
// in m_baseCallId, which is -1 until then; later shows rebuild the rows around the same call. Each
// row carries its own call id, so confirming a choice and handling an ended call work from that id
// and not from the row's position in the calls cache.
const char kLogSource[] = "menumanager/screens/HoldCallsListScreen";
}  // namespace

HoldCallsListScreen::CWCallOnHoldButton::CWCallOnHoldButton(const QString &text, int callId, QWidget *parent)
    : CWInfoButton(text.toStdString(), parent), m_callId(callId)
{
}

HoldCallsListScreen::HoldCallsListScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_list(new ButtonFieldsWidget(0, window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_head);
    setMainWidget(m_list);
    m_list->setFitToHeight(true);
}

// The result is null when the field at the index is not a call row, so callers test it before they
// read the id.
HoldCallsListScreen::CWCallOnHoldButton *HoldCallsListScreen::rowAt(int index) const
{
    return dynamic_cast<CWCallOnHoldButton *>(m_list->field(index));
}

void HoldCallsListScreen::show(ScreenMsg *message)
{
    int base = m_baseCallId;
    if (message) {
        // The screen owns the message and deletes it once the id is read, so BaseScreen::show()
        // below gets nullptr. Text that is not a decimal number gives 0, as toInt() does.
        base = message->getText().toInt();
        delete message;
    }
    m_list->removeAllFields();
    CallsManager &calls = CallsManager::getInstance();
    int row = 0;
    for (const CallEntity &call : calls.getCallsByAccount(AccountManager::instance().currentAccount()))
        if (call.getCallId() != base)
            addRow(call.getCallId(), row++, callLabel(call, " / "));
    m_list->updateCount(row);
    // The first show remembers the base call and starts at the top row. A later show keeps the
    // user's position but limits it to the rows that exist: index 2 with two rows left becomes
    // min(2, 1) = 1.
    if (m_baseCallId == -1) {
        m_baseCallId = base;
        m_list->selectField(0);
    } else if (row > 0) {
        m_list->selectField(std::min(m_list->currentIndex(), row - 1));
    }
    BaseScreen::show(nullptr);
}

void HoldCallsListScreen::addRow(int callId, int row, const QString &text)
{
    m_list->insertWidget(row, new CWCallOnHoldButton(text, callId, m_list));
}

void HoldCallsListScreen::moveUp()
{
    m_list->selectPreviousField();
}

void HoldCallsListScreen::moveDown()
{
    m_list->selectNextField();
}

void HoldCallsListScreen::actionOk()
{
    // The calls go on hold before the chosen one is handed to the conference.
    CallsManager::getInstance().holdAllCalls();
    const int selected = m_list->currentIndex();
    ULOG_DEBUG("baseCallId=%d; Active row: %d", m_baseCallId, selected);
    // The row's own call: the cache may have changed since the rows were made.
    CWCallOnHoldButton *row = rowAt(selected);
    if (!row || CallsManager::getInstance().getCallStatus(row->callId()) == CallStatus::none) {
        ULOG_WARNING("Unable to find call with id %d (base call id %d)", selected, m_baseCallId);
        return;
    }
    ULOG_DEBUG("Match. callId=%d; row=%d", row->callId(), selected);
    LocalConference &conference = LocalConference::getInstance();
    conference.addCall(row->callId());
    conference.setCreated();
    ScreenStack::instance().exitScreen(nullptr);
}

void HoldCallsListScreen::actionBack()
{
    // The pending call is withdrawn while its id is still known; resetting m_baseCallId first
    // would pass -1 here.
    LocalConference::getInstance().removePendingCall(m_baseCallId);
    m_baseCallId = -1;
    ScreenStack::instance().exitScreen(nullptr);
}

void HoldCallsListScreen::exit()
{
    // With -1 restored, the next show counts as a first one again: it takes its base call from the
    // message and selects the top row.
    m_baseCallId = -1;
    m_list->removeAllFields();
    Screen::exit();
}

bool HoldCallsListScreen::processVoIPEndCall(const uint8_t *payload)
{
    int32_t callId = -1;
    // The payload must hold at least four bytes, the call id in the machine's own byte order.
    // memcpy reads it without needing an aligned pointer.
    memcpy(&callId, payload, sizeof callId);
    if (callId == m_baseCallId) {
        ULOG_DEBUG("%s(): Base call is completed", "processVoIPEndCall");
        ScreenStack::instance().exitScreen(nullptr);
        return false;
    }
    int found = -1;
    for (int i = 0; i < m_list->count() && found < 0; ++i)
        if (CWCallOnHoldButton *row = rowAt(i))
            if (row->callId() == callId)
                found = i;
    // The end of a call that has no row here leaves the list and the selection as they are.
    if (found < 0)
        return false;
    ULOG_DEBUG("Clear row: %d", found);
    m_list->removeField(found);
    if (m_list->count() == 0) {
        ULOG_DEBUG("%s(): Not enough calls to create local conference", "processVoIPEndCall");
        ScreenStack::instance().exitScreen(nullptr);
        return false;
    }
    int selected = m_list->currentIndex();
    ULOG_DEBUG("Active row: %d", selected);
    // Rows after the removed one move up by one, so the selection moves with them: index 2 with
    // row 0 removed becomes 1. If the selected row itself went, the one before it is selected, and
    // max() keeps the top row at 0.
    if (selected >= found) {
        selected = std::max(0, selected - 1);
        ULOG_DEBUG("Fix active row: %d", selected);
    }
    m_list->updateCount(m_list->count());
    m_list->selectField(selected);
    m_list->focusCurrentField();
    BaseScreen::show(nullptr);
    return false;
}
