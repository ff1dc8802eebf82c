// An in-memory copy of the BLF table for the keys that show busy-lamp fields. Every
// operation holds the cache's recursive mutex, which is always taken before the mutex of
// monitoring_blf.db. Failed reads are logged, never passed on.
#pragma once

#include <mutex>
#include <vector>

#include "database/MonitoringRecords.h"

class MonitoringCache {
public:
    // The first call reads the whole table once.
    static MonitoringCache &instance();

    void updateAll();
    // Re-reads one row; a deleted row leaves its entry until the next full read.
    void update(int callId);
    // A known entry takes direct and state without a statement; an unknown one is read.
    void updateState(int callId, int direct, int state);
    bool get(int callId, BLFSubscription &out);
    bool findByNumber(const QString &number, int account, BLFSubscription &out);
    void dump();

private:
    MonitoringCache() = default;
    // The entry of callId, or null; call with the mutex held.
    BLFSubscription *find(int callId);

    std::vector<BLFSubscription> m_entries;  // guarded by m_lock
    std::recursive_mutex m_lock;
};
