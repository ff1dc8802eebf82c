// Transfer screen: the held calls of the account, else the number entry.
#include "menumanager/screens/Transfer.h"

#include <QLayout>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/ForwardMainWidget.h"
#include "menumanager/screens/CallLabel.h"

namespace {
// Gives one screen two faces, a list of held calls and the number entry of Forward; which one is
// active is told by whether m_holdList is the main widget. show puts the calls on hold and then
// chooses the face. m_listed mirrors the list's rows by index: fillHoldList fills both, hide
// empties both, and transferToSelected uses the current row to find the call. The key handlers ask
// isHoldListShown and either work on the list or pass the key to Forward.
const char kLogSource[] = "menumanager/screens/Transfer";
}  // namespace

Transfer::Transfer(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Forward(config, window), m_holdList(new HoldContactsFields(0, window ? window->getMainWidget() : nullptr))
{
    m_holdList->hide();
    m_holdList->setFitToHeight(true);
    // The window's body area holds the entry; the list takes its place there when shown.
    if (window && window->getMainWidget()->layout())
        window->getMainWidget()->layout()->addWidget(m_holdList);
}

Transfer::~Transfer()
{
    // As the main widget the list is not deleted here. Otherwise it is, and since m_holdList is a
    // QPointer it is null if the window has already destroyed the list, which makes the delete
    // harmless.
    if (getMainWidget() != m_holdList)
        delete m_holdList;
}

QString Transfer::getName() const
{
    return getConfig() ? Screen::getName() : QString("Transfer");
}

bool Transfer::isHoldListShown() const
{
    return getMainWidget() == m_holdList;
}

void Transfer::show(ScreenMsg *message)
{
    showFunctionKeys(false);
    // The cascade message is handed on undeleted, and before any call is put on hold or any widget
    // changes.
    if (message && message->getType() == ScreenMsg::closeCascade) {
        ScreenStack::instance().exitScreen(message);
        return;
    }
    // Comes before the check below, which asks for calls on hold.
    CallsManager::getInstance().holdAllCalls();
    if (hasHeldCallsForTransfer()) {
        setSoftkey(1, QString());
        setSoftkey(2, "buttonLayoutDialTransfer");
        setSoftkey(3, "buttonTransfer");
        showHoldList();
    } else {
        updateCallInfo();
    }
    // Both faces end here with the message passed on, so it must not be deleted in this method.
    finishShow(message);
}

bool Transfer::hasHeldCallsForTransfer()
{
    CallsManager &calls = CallsManager::getInstance();
    if (calls.getTransferCallId() == -1) {
        ULOG_ERROR("not found call id for transfer");
        return false;
    }
    return calls.hasHoldedCallOnAccount(AccountManager::instance().currentAccount());
}

void Transfer::showHoldList()
{
    // The old main widget is hidden before the list replaces it; both sit in the same body area
    // and would otherwise show together.
    if (getMainWidget())
        getMainWidget()->hide();
    showFunctionKeys(false);
    fillHoldList();
    // Runs after fillHoldList, because the count is that of the calls just listed.
    m_holdList->updateCount(m_listed.size());
    m_holdList->selectFirstField();
    setMainWidget(m_holdList);
    m_holdList->show();
}

void Transfer::fillHoldList()
{
    CallsManager &calls = CallsManager::getInstance();
    const int transferId = calls.getTransferCallId();
    if (transferId == -1) {
        ULOG_ERROR("Transfer to hold is fail, not found transfer call id");
        return;
    }
    // Rows and m_listed are emptied together, so that row n always stands for m_listed[n].
    m_holdList->removeAllFields();
    m_listed.clear();
    for (const CallEntity &call : calls.getCallsByAccount(calls.getCallAccount(transferId))) {
        // Leaves out the call being transferred and those not on hold. With calls 4, 5 and 6 on
        // the account, 4 being transferred and only 5 of the others held, the list has one row, 0,
        // for call 5.
        if (call.getCallId() == transferId || !calls.isCallHolded(call.getCallId()))
            continue;
        auto *row = new FieldButton(callLabel(call, " / "));
        m_holdList->addWidget(row);
        m_listed.append(call);
    }
    ULOG_DEBUG("Contacts size = %d", static_cast<int>(m_listed.size()));
}

void Transfer::transferToSelected()
{
    const int row = m_holdList->currentIndex();
    // Covers both no selection (-1) and an index beyond the listed calls.
    if (row < 0 || row >= m_listed.size())
        return;
    const CallEntity &target = m_listed.at(row);
    if (target.getNumber().isEmpty())
        return;
    CallsManager &calls = CallsManager::getInstance();
    // target refers into m_listed, which hide empties. Its id is therefore handed over before
    // executeTransfer, which can leave this screen, and target must not be used after that.
    calls.setTransferTargetCallId(target.getCallId());
    calls.executeTransfer();
    // A transfer sent has left this screen for its calls already.
    if (ScreenStack::instance().top() == this)
        ScreenStack::instance().exitScreen(nullptr);
}

void Transfer::hide()
{
    Forward::hide();
    // Drops the copied calls with their rows, so the next show starts from the calls of that time.
    m_listed.clear();
    m_holdList->removeAllFields();
    m_holdList->hide();
}

void Transfer::actionLayoutDialTransfer()
{
    setDefaultSoftkeys();
    m_holdList->hide();
    // Calls the base version on purpose: Transfer::show would hold the calls again and could
    // choose the list once more.
    Forward::show(nullptr);
}

void Transfer::actionMakeCall()
{
    if (isHoldListShown())
        transferToSelected();
    else
        Forward::actionMakeCall();
}

void Transfer::actionTransfer()
{
    if (isHoldListShown())
        transferToSelected();
    else
        Forward::actionTransfer();
}

void Transfer::pressDigit(char digit)
{
    if (!isHoldListShown())
        Forward::pressDigit(digit);
}

void Transfer::moveUp()
{
    // Up and Down do nothing in the number entry.
    if (isHoldListShown())
        m_holdList->selectPreviousField();
}

void Transfer::moveDown()
{
    if (isHoldListShown())
        m_holdList->selectNextField();
}

bool Transfer::actionOnhook()
{
    // This test only decides whether to log; Forward handles the key in either case.
    if (!hasNumber() && !isHoldListShown() && Audio::getInstance().getMode() == AudioMode::Handset)
        ULOG_DEBUG("%s(): End process (number is empty)", "actionOnhook");
    return Forward::actionOnhook();
}
