// The missed-calls controller.
#include "menumanager/MissedCallsController.h"

#include "configmanager/RConfiguration.h"
#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/led/SysController.h"

namespace {
const char kLogSource[] = "menumanager/MissedCallsController";
const char kNode[] = "config.UserInterface.Notifications";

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

MissedCallsController::MissedCallsController() : m_lastMissedId(history().getLastId(Missed))
{
    initUserNotifications();
    m_observedKeys.push_back(std::string(kNode) + ",MissedCalls");
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

unsigned MissedCallsController::missedCalls() const
{
    return m_notificationEnabled ? static_cast<unsigned>(m_total) : 0;
}

void MissedCallsController::initUserNotifications()
{
    int enabled = 0;
    if (RConfiguration::instance().getBool(kNode, "MissedCalls", enabled))
        m_notificationEnabled = enabled;
    else
        ULOG_ERROR("%s: Can't get value from configuration", "initUserNotifications");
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
    if (newest > m_lastMissedId && m_notificationEnabled) {
        m_total += history().getCount(Missed, m_lastMissedId);
        m_lastMissedId = newest;
        emitUpdate();
    }
}

void MissedCallsController::resetMissedCalls()
{
    m_total = 0;
    emitUpdate();
}

void MissedCallsController::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s", e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s", node.c_str());
        ULOG_DEBUG("Param: %s; Value: %s", param.c_str(), value.c_str());
        if (node != kNode || param != "MissedCalls")
            continue;
        int enabled = 0;
        if (!RConfiguration::instance().getBool(kNode, "MissedCalls", enabled)) {
            ULOG_ERROR("%s: Can't get value from configuration", "configNotify");
            continue;
        }
        // The daemon reports every parameter of a changed node: a repeat is no change.
        if (bool(enabled) == m_notificationEnabled)
            continue;
        m_notificationEnabled = enabled;
        if (m_notificationEnabled) {
            m_total += history().getCount(Missed, m_lastMissedId);
            m_lastMissedId = history().getLastId(Missed);
        }
        emitUpdate();
    }
}
