// The event sender.
#include "menumanager/EventSender.h"

#include <QCoreApplication>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/EventSender";
}

EventSender &EventSender::instance()
{
    // The object is allocated once and not deleted, so a late sender during program exit still
    // finds it.
    static EventSender *sender = new EventSender;
    return *sender;
}

bool EventSender::sendEvent(QEvent *event)
{
    // The atomic is read once, so the null check and the delivery use the same pointer even if
    // setTarget runs in between.
    QObject *target = m_target;
    if (!target) {
        ULOG_ERROR("Event %d sent before the main window exists", static_cast<int>(event->type()));
        return false;
    }
    return QCoreApplication::sendEvent(target, event);
}

void EventSender::postEvent(QEvent *event)
{
    QObject *target = m_target;
    if (!target) {
        ULOG_ERROR("Event %d posted before the main window exists", static_cast<int>(event->type()));
        delete event;
        return;
    }
    QCoreApplication::postEvent(target, event, 0);
}
