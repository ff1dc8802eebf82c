// The missed-calls controller.
#include "menumanager/MissedCallsController.h"

#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/led/SysController.h"

namespace {
// Counts missed calls by remembering the newest history id already counted and adding whatever
// came after it to a running total. Checks and setting changes both move that mark, and emitUpdate
// then passes the result to listeners and SysController.
const char kLogSource[] = "menumanager/MissedCallsController";

History &history()
{
    return HistoryManager::instance().getHistory();
}
}  // namespace

MissedCallsController &MissedCallsController::instance()
{
    static MissedCallsController *controller = new MissedCallsController;
    return *controller;
}

// The mark starts at the newest stored call, so calls already in the history at startup are not
// counted.
MissedCallsController::MissedCallsController()
    : m_lastMissedId(history().getLastId(Missed)), m_switch("MissedCalls", kLogSource)
{
    m_switch.read();
    m_observedKeys.push_back(m_switch.observedKey());
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

unsigned MissedCallsController::missedCalls() const
{
    return m_switch.enabled() ? static_cast<unsigned>(m_total) : 0;
}

void MissedCallsController::emitUpdate()
{
    emit updateMissedCalls(missedCalls());
    SysController::instance().update();
}

void MissedCallsController::checkMissedCalls()
{
    const int newest = history().getLastId(Missed);
    if (newest == -1) {
        ULOG_WARNING("Can't check missing calls. Bad callId value");
        return;
    }
    if (newest < m_lastMissedId) {
        // The history was cleared and numbering started again.
        m_lastMissedId = newest;
        return;
    }
    // While the notification is off the last id stays behind: the calls missed meanwhile
    // count once it is on again.
    if (newest > m_lastMissedId && m_switch.enabled()) {
        // Counted before the mark moves: with the mark at 10 and the newest id 13, calls after 10
        // are added, and a repeated check at 13 adds nothing.
        m_total += history().getCount(Missed, m_lastMissedId);
        m_lastMissedId = newest;
        emitUpdate();
    }
}

void MissedCallsController::resetMissedCalls()
{
    // The mark stays, so calls already counted don't return.
    m_total = 0;
    emitUpdate();
}

void MissedCallsController::configNotify(const ObserverKeyList &keys)
{
    if (!m_switch.changedBy(keys))
        return;
    if (m_switch.enabled()) {
        // Switching off keeps m_total, so switching on reports it again plus the calls missed
        // meanwhile.
        m_total += history().getCount(Missed, m_lastMissedId);
        m_lastMissedId = history().getLastId(Missed);
    }
    emitUpdate();
}
