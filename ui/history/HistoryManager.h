// The UI's one entry to the call history: owns the History store, keeps the entry selected
// on a screen, and formats call times in the phone's language and hour mode, following
// "TimeFormat" and "Language" through the configuration. Made on first use, never freed;
// its own state is used on the UI thread.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

#include "configmanager/IObserver.h"
#include "history/History.h"
#include "history/HistoryCall.h"

class HistoryManager : public QObject, public IObserver {
public:
    static HistoryManager &instance();

    History &getHistory() { return *m_history; }
    HistoryType getHistoryType() const { return m_history->getType(); }
    void setCurrentCall(const HistoryCall &call) { m_currentCall = call; }
    HistoryCall getCurrentCall() const { return m_currentCall; }
    // " AP" in 12-hour mode, empty in 24-hour mode; screens append it to their formats.
    const QString &getTimeFormat() const { return m_timeFormat; }
    // Today "hh:mm"; yesterday the localised "Yesterday" and the time; within seven days the
    // capitalised short day name and the time; else day, short month and time.
    QString formatTime(const QDateTime &t) const;

    void configNotify(const ObserverKeyList &keys) override;

private:
    HistoryManager();
    void updateTimeFormat();
    void updateLanguage();

    std::unique_ptr<History> m_history;
    HistoryCall m_currentCall;
    QString m_timeFormat;
    QLocale m_locale;
};
