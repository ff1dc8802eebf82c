// The function-key commands' registry and the BLF notices into the monitoring cache.
#include "menumanager/command/CommandManager.h"

#include <QObject>

#include <algorithm>
#include <cstring>

#include "database/MonitoringCache.h"
#include "log/Log.h"
#include "menumanager/command/ICommand.h"
#include "menumanager/customwidgets/BaseFuncButton.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandManager";
const size_t kRecordSize = 6;
}  // namespace

CommandManager &CommandManager::instance()
{
    static CommandManager *manager = new CommandManager;
    return *manager;
}

ICommand *CommandManager::create(int type, BaseFuncButton *button)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto row = m_creators.find(type);
    if (row == m_creators.end() || !button)
        return nullptr;
    ICommand *command = row->second(button);
    if (command)
        m_commands.push_back(command);
    return command;
}

void CommandManager::release(BaseFuncButton *button)
{
    if (!button)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Detached first, so that no command is left pointing at the key.
    for (ICommand *orphan : button->detachCommands()) {
        auto it = std::find(m_commands.begin(), m_commands.end(), orphan);
        if (it == m_commands.end())
            continue;
        m_commands.erase(it);
        destroy(orphan);
    }
}

void CommandManager::setCreator(int type, Creator creator)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (creator)
        m_creators[type] = std::move(creator);
    else
        m_creators.erase(type);
}

size_t CommandManager::commandCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_commands.size();
}

void CommandManager::destroy(ICommand *command)
{
    // A Qt command may still have events queued for it.
    if (auto *object = dynamic_cast<QObject *>(command))
        object->deleteLater();
    else
        delete command;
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
