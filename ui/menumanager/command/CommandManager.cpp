// BLF notices into the monitoring cache.
#include "menumanager/command/CommandManager.h"

#include <cstring>

#include "database/MonitoringCache.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandManager";
const size_t kRecordSize = 6;
}  // namespace

CommandManager &CommandManager::instance()
{
    static CommandManager *manager = new CommandManager;
    return *manager;
}

void CommandManager::notifyBLF(const int16_t *id, int type)
{
    if (type == Account) {
        ULOG_DEBUG("Account keys refreshed");
        return;
    }
    if (type != BLF || !id)
        return;
    if (*id == -1) {
        MonitoringCache::instance().updateAll();
        ULOG_DEBUG("BLF: every subscription refreshed");
    } else {
        MonitoringCache::instance().update(*id);
        ULOG_DEBUG("BLF: subscription %d refreshed", *id);
    }
}

void CommandManager::notifyBLFs(const uint8_t *payload, uint32_t length, int type)
{
    if (type != BLF || length < 1)
        return;
    if (payload[0] != 0 || length < 3) {
        MonitoringCache::instance().updateAll();
        ULOG_DEBUG("BLF: every subscription refreshed");
        return;
    }
    uint16_t count;
    memcpy(&count, payload + 1, 2);
    // Records beyond the package's end are not read.
    const uint32_t fit = (length - 3) / kRecordSize;
    if (count > fit) {
        ULOG_ERROR("BLF batch of %u records holds only %u", count, fit);
        count = static_cast<uint16_t>(fit);
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t *record = payload + 3 + i * kRecordSize;
        int32_t id;
        memcpy(&id, record, 4);
        MonitoringCache::instance().updateState(id, record[4], record[5]);
        ULOG_DEBUG("BLF: subscription %d direction %d state %d", id, record[4], record[5]);
    }
}

void CommandManager::updateAll()
{
    ULOG_DEBUG("Function-key commands refreshed");
}
