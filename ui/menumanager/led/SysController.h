// The system LED: a fixed list of events (incoming call, held call, active call,
// registration error, missed calls, forwarded call, waiting messages, do-not-disturb, power
// on, and the built-in default), each with a switch, an indication and a priority from
// "config.UserInterface.SysLED.Events.<name>" and a condition on the phone's live state.
// update() shows the indication of the active event of the best (lowest) priority; ties go
// to the earlier event. Nothing is cached between updates. Made on first use, never freed.
// Main thread only.
#pragma once

#include <QObject>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "configmanager/IObserver.h"

class SysLedEvent {
public:
    explicit SysLedEvent(const std::string &name) : m_name(name) {}

    bool isActive() const { return m_condition && m_condition(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const std::string &name() const { return m_name; }
    int priority() const { return m_priority; }
    // A priority never read ranks below every read one.
    bool hasPriority() const { return m_priorityRead; }
    void setPriority(int priority)
    {
        m_priority = priority;
        m_priorityRead = true;
    }
    int mode() const { return m_mode; }
    int color() const { return m_color; }
    void setColorAndMode(int color, int mode)
    {
        m_color = color;
        m_mode = mode;
    }
    void setCondition(std::function<bool()> condition) { m_condition = std::move(condition); }
    // Whether this event is shown rather than other (active both).
    bool outranks(const SysLedEvent &other) const;

private:
    // Disabled until the configuration says otherwise.
    bool m_enabled = false;
    std::string m_name;
    int m_priority = -1;
    bool m_priorityRead = false;
    int m_mode = 0;
    int m_color = -1;
    std::function<bool()> m_condition;
};

class SysController : public QObject, public IObserver {
    Q_OBJECT
public:
    static SysController &instance();

    // "Enable" of account n's DND node and of its Common node, both true, for some n.
    static bool isDNDActive();
    // The indication of an "Indication" text; None/off for texts outside the table.
    static int colorFromIndication(const std::string &indication);
    static int modeFromIndication(const std::string &indication);

    // The event now shown; null when none holds.
    const SysLedEvent *currentEvent() const;
    const SysLedEvent *findEvent(const std::string &name) const;
    void configNotify(const ObserverKeyList &keys) override;

public slots:
    // Shows the current event on the system LED.
    void update();

private:
    SysController();
    static std::string eventNode(const std::string &name);
    SysLedEvent *addEvent(const std::string &name, std::function<bool(const SysLedEvent &)> condition);
    void addDefaultEvent();
    SysLedEvent *findEvent(const std::string &name);
    void setEventEnable(SysLedEvent &event, const std::string &node);
    void setEventColorAndMode(SysLedEvent &event, const std::string &node);
    void setEventPriority(SysLedEvent &event, const std::string &node);
    void updateEventParametersFromConfiguration(const std::string &node, const std::string &param);

    // Owned for the process's life, in list order.
    std::vector<SysLedEvent *> m_events;
    std::list<std::string> m_observedKeys;
};
