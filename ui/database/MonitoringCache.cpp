// The BLF cache.
#include "database/MonitoringCache.h"

#include <phone/sundry.h>

#include "database/Monitoring.h"

namespace {
// Answers lookups from m_entries by a linear scan and refills that vector through Monitoring's
// readBLFs and readBLF, catching their exceptions here. Lookups copy the entry out while the lock
// is held, because a pointer from find() may dangle after the next insertion or full read.
const char kLogSource[] = "MonitoringCache";
}

#define CLOG(level, ...) logWrite(LOG_SINK_DEFAULT, (level), kLogSource, __LINE__, __VA_ARGS__)

MonitoringCache &MonitoringCache::instance()
{
    // Concurrent first callers wait until the initializer, full read included, has finished. The
    // object is never deleted, so it outlives other statics at exit. The lambda must use c:
    // calling instance() from inside would re-enter the initialization.
    static MonitoringCache *cache = [] {
        auto *c = new MonitoringCache;
        c->updateAll();
        return c;
    }();
    return *cache;
}

BLFSubscription *MonitoringCache::find(int callId)
{
    for (BLFSubscription &e : m_entries)
        if (e.call_id == callId)
            return &e;
    return nullptr;
}

void MonitoringCache::updateAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CLOG(LOG_FLAG_INFO, "Update ALL cache!");
    try {
        Monitoring::instance().readBLFs(m_entries);
    } catch (const Monitoring::Exeception &e) {
        // A failed full read leaves an empty cache, not outdated rows.
        m_entries.clear();
        CLOG(LOG_FLAG_ERROR, "%s", qPrintable(e.message()));
    }
}

void MonitoringCache::update(int callId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    BLFSubscription row;
    try {
        if (!Monitoring::instance().readBLF(callId, row))
            return;
    } catch (const Monitoring::Exeception &e) {
        CLOG(LOG_FLAG_ERROR, "%s", qPrintable(e.message()));
        return;
    }
    // Overwriting in place keeps one entry for each call_id.
    if (BLFSubscription *entry = find(callId))
        *entry = row;
    else
        m_entries.push_back(row);
}

void MonitoringCache::updateState(int callId, int direct, int state)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (BLFSubscription *entry = find(callId)) {
        entry->direct = direct;
        entry->state = state;
        CLOG(LOG_FLAG_INFO, "Update cache for callId %d!", callId);
        return;
    }
    BLFSubscription row;
    try {
        // The new entry takes direct and state from the table; the values passed in are not used
        // here.
        if (Monitoring::instance().readBLF(callId, row))
            m_entries.push_back(row);
    } catch (const Monitoring::Exeception &e) {
        CLOG(LOG_FLAG_ERROR, "%s", qPrintable(e.message()));
    }
}

bool MonitoringCache::get(int callId, BLFSubscription &out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    BLFSubscription *entry = find(callId);
    if (!entry)
        return false;
    out = *entry;
    return true;
}

bool MonitoringCache::findByNumber(const QString &number, int account, BLFSubscription &out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The first match in vector order wins; without one, out is left untouched.
    for (const BLFSubscription &e : m_entries) {
        if (e.number == number && e.account == account) {
            out = e;
            return true;
        }
    }
    return false;
}

void MonitoringCache::dump()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The temporary made by toUtf8() lives until the log call ends, so its pointer stays valid for
    // the formatting.
    for (const BLFSubscription &e : m_entries)
        CLOG(LOG_FLAG_DEBUG, "Recordvalue: %d|%d|%s|%d|%d ", e.call_id, e.account, e.number.toUtf8().constData(),
             e.direct, e.state);
}
