// The history manager.
#include "history/HistoryManager.h"

#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Provides the shared history manager and turns call times into short texts. The hour mode and
// locale are read from the configuration once at construction and again whenever configNotify
// reports their key, so formatTime works from the kept values and does not read the configuration.
const char kLogSource[] = "history/HistoryManager";
const char kTimeNode[] = "config.System.Time.Common";
const char kLanguageNode[] = "config.UserInterface.Common";
}  // namespace

HistoryManager &HistoryManager::instance()
{
    static HistoryManager *manager = new HistoryManager;
    return *manager;
}

// Reads both settings itself before attaching, so the formats are usable without waiting for a
// first notification.
HistoryManager::HistoryManager() : m_history(new History)
{
    updateTimeFormat();
    updateLanguage();
    MessageSender::instance().cmAttach(
        *this, {std::string(kTimeNode) + ",TimeFormat", std::string(kLanguageNode) + ",Language"});
}

void HistoryManager::updateTimeFormat()
{
    // Cleared first, so a missing or unreadable setting means 24-hour mode.
    m_timeFormat.clear();
    int format = 0;
    // In a Qt format AP also switches hh to 12-hour counting: 13:05 becomes "01:05 PM".
    if (RConfiguration::instance().getInt(kTimeNode, "TimeFormat", format) && format == 12)
        m_timeFormat = " AP";
}

void HistoryManager::updateLanguage()
{
    std::string language;
    try {
        language = RConfiguration::instance().getString(kLanguageNode, "Language");
    } catch (const RConfiguration::Exeception &e) {
        // The language stays empty after this, so the code below logs a second error and falls
        // back to Russian.
        ULOG_ERROR("%s", e.message().c_str());
    }
    if (language == "EN") {
        m_locale = QLocale(QLocale::English);
    } else {
        if (language != "RU")
            ULOG_ERROR("Unknown language");
        m_locale = QLocale(QLocale::Russian);
    }
}

void HistoryManager::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        if (std::get<1>(key) == "TimeFormat")
            updateTimeFormat();
        else if (std::get<1>(key) == "Language")
            updateLanguage();
    }
}

// The tests run from the nearest day outwards and compare calendar dates, not elapsed hours: a
// call at 23:59 is yesterday's two minutes later.
QString HistoryManager::formatTime(const QDateTime &t) const
{
    const QDate today = Clock::currentDateTime().date();
    const QDate day = t.date();
    if (day == today)
        return m_locale.toString(t, "hh:mm" + m_timeFormat);
    if (day.addDays(1) == today) {
        // A missing text shows in English rather than as a placeholder word.
        const std::string yesterday = Localization::instance().text("loc.Yesterday", "Yesterday");
        return QString::fromStdString(yesterday) + " " + m_locale.toString(t, "hh:mm" + m_timeFormat);
    }
    // If today is the 15th, the 8th still shows its day name and the 7th shows a date. Later days
    // than today pass this test as well.
    if (day.addDays(7) >= today) {
        QString text = m_locale.toString(t, "ddd hh:mm" + m_timeFormat);
        // Guards the access to the first character; Russian short day names are lower case.
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        return text;
    }
    return m_locale.toString(t, "d MMM hh:mm" + m_timeFormat);
}
