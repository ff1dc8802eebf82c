// Delivers the program's Qt events to their one target, the main window. Process-wide.
#pragma once

#include <atomic>

class QEvent;
class QObject;

class EventSender {
public:
    static EventSender &instance();
    virtual ~EventSender() = default;

    // Once, by the main window's constructor.
    void setTarget(QObject *target) { m_target = target; }
    QObject *target() const { return m_target; }
    // Handled by the target before returning, on the caller's (the main) thread; the caller
    // keeps and destroys event. False without a target or when the target did not accept it.
    bool sendEvent(QEvent *event);
    // Handled later on the target's thread; Qt owns event. Any thread. Without a target
    // the event is deleted.
    void postEvent(QEvent *event);

private:
    EventSender() = default;

    std::atomic<QObject *> m_target{nullptr};
};
