// The function-key commands' registry and the BLF notices.
#include "menumanager/command/CommandManager.h"

#include <QObject>

#include <algorithm>
#include <cstring>

#include "database/MonitoringCache.h"
#include "log/Log.h"
#include "menumanager/command/CommandAccount.h"
#include "menumanager/command/CommandBLF.h"
#include "menumanager/command/CommandCall.h"
#include "menumanager/command/CommandDND.h"
#include "menumanager/command/CommandForward.h"
#include "menumanager/command/CommandGroupListening.h"
#include "menumanager/command/CommandGroupPickup.h"
#include "menumanager/command/CommandPickup.h"
#include "menumanager/command/CommandScreen.h"
#include "menumanager/command/CommandSwitchAccount.h"
#include "menumanager/command/ICommand.h"
#include "menumanager/customwidgets/BaseFuncButton.h"

namespace {
// Keeps one command for each distinct key function and routes refreshes and BLF notices to the
// commands. create builds a candidate, compares its hash with the registered ones and either
// registers it or adds the key to the equal command; release undoes this when a command loses its
// last key. BLF notices change the monitoring cache first, and the commands of the line are then
// found by account and number. The creator table and the command list share one recursive lock.
const char kLogSource[] = "menumanager/command/CommandManager";
// A batch record takes 4 bytes of id, 1 of direction and 1 of state, packed without padding.
const size_t kRecordSize = 6;

// Serves the classes whose constructor takes only the key; CommandForward also needs its kind and
// gets its own lambda.
template <typename T>
CommandManager::Creator creatorOf()
{
    return [](BaseFuncButton *button) -> ICommand * { return new T(button); };
}
}  // namespace

CommandManager &CommandManager::instance()
{
    // The static is only a pointer, so no destructor runs at exit and late callers during static
    // destruction still find a live manager.
    static CommandManager *manager = new CommandManager;
    return *manager;
}

CommandManager::CommandManager()
{
    m_creators[Screen] = creatorOf<CommandScreen>();
    m_creators[SwitchAccount] = creatorOf<CommandSwitchAccount>();
    m_creators[Call] = creatorOf<CommandCall>();
    m_creators[Account] = creatorOf<CommandAccount>();
    // The three forwarding types share one class. The kind is captured by value, since the loop
    // variable is gone when the creator runs.
    for (int kind : {CFU, CFB, CFNR})
        m_creators[kind] = [kind](BaseFuncButton *button) -> ICommand * { return new CommandForward(kind, button); };
    m_creators[GroupListening] = creatorOf<CommandGroupListening>();
    m_creators[DND] = creatorOf<CommandDND>();
    m_creators[BLF] = creatorOf<CommandBLF>();
    m_creators[Pickup] = creatorOf<CommandPickup>();
    m_creators[GroupPickup] = creatorOf<CommandGroupPickup>();
}

// The candidate has to be built in full before it can be compared, because its hash comes from the
// Params its constructor reads. The lock is held throughout, and being recursive it lets a
// constructor on this thread call back into the manager.
ICommand *CommandManager::create(int type, BaseFuncButton *button)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (type < Screen || type > GroupPickup || !button)
        return nullptr;
    auto row = m_creators.find(type);
    if (row == m_creators.end()) {
        ULOG_WARNING("No command of type %d for key %s", type, button->configNode().c_str());
        return nullptr;
    }
    ICommand *command = row->second(button);
    if (!command)
        return nullptr;
    const int same = findSame(command);
    if (same < 0) {
        m_commands.push_back(command);
        return command;
    }
    // The candidate was never put in m_commands, so destroying it leaves the index in same valid.
    // The key is then handed to the registered command.
    destroy(command);
    ICommand *shared = m_commands[same];
    shared->addButton(button);
    return shared;
}

int CommandManager::findSame(const ICommand *candidate) const
{
    // A command without hash has not said what it is: it is never shared.
    if (candidate->hash.isEmpty())
        return -1;
    for (size_t i = 0; i < m_commands.size(); ++i)
        if (m_commands[i] && m_commands[i]->hash == candidate->hash)
            return static_cast<int>(i);
    return -1;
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
        // Taken out of the list before it is destroyed, so that the registry does not list a dead
        // command. An orphan that is not registered is skipped above and not destroyed here.
        m_commands.erase(it);
        destroy(orphan);
    }
}

void CommandManager::setCreator(int type, Creator creator)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Commands already made by the old row stay registered; only later calls of create see the
    // change.
    if (creator)
        m_creators[type] = std::move(creator);
    else
        m_creators.erase(type);
}

std::vector<ICommand *> CommandManager::commands() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_commands;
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

void CommandManager::updateAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The walk goes over a copy, so a command added to or erased from m_commands during an update
    // does not invalidate the iterators. Account and BLF commands are left to notifyBLF and
    // notifyBLFs.
    for (ICommand *command : std::vector<ICommand *>(m_commands))
        if (command && command->type != Account && command->type != BLF)
            command->update();
}

void CommandManager::updateCommandsOfType(int type)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (ICommand *command : std::vector<ICommand *>(m_commands))
        if (command && command->type == type)
            command->update();
}

// The id only leads to the cached line; the commands are matched by that line's account and
// number, so several commands can be refreshed for one id. An id the cache does not know refreshes
// nothing.
void CommandManager::updateBLFCommands(int id)
{
    BLFSubscription line;
    if (!MonitoringCache::instance().get(id, line))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (ICommand *command : std::vector<ICommand *>(m_commands)) {
        auto *blf = dynamic_cast<CommandBLF *>(command);
        if (blf && blf->account() == line.account && blf->number() == line.number)
            blf->update();
    }
}

void CommandManager::updateAllBLF()
{
    // The cache is read again first, so that the BLF commands refresh from the new states.
    MonitoringCache::instance().updateAll();
    updateCommandsOfType(BLF);
}

void CommandManager::notifyBLF(const int16_t *id, int type)
{
    if (type == Account) {
        updateCommandsOfType(Account);
        return;
    }
    if (type != BLF || !id)
        return;
    if (*id == -1) {
        updateAllBLF();
        return;
    }
    // The line is updated before it is looked up, so a subscription the cache learns of only now
    // is found below and needs no full re-read.
    MonitoringCache::instance().update(*id);
    BLFSubscription line;
    if (!MonitoringCache::instance().get(*id, line)) {
        // The id travels in 16 bits: a subscription above 32767 arrives as another number.
        ULOG_WARNING("BLF subscription %d not in the cache: every line read again", *id);
        updateAllBLF();
        return;
    }
    updateBLFCommands(*id);
}

void CommandManager::notifyBLFs(const uint8_t *payload, uint32_t length, int type)
{
    if (type == Account) {
        updateCommandsOfType(Account);
        return;
    }
    if (type != BLF || !payload || length < 1)
        return;
    // The length test also protects the subtraction of 3 below, which is unsigned and would wrap
    // to a huge value for a shorter payload.
    if (payload[0] != 0 || length < 3) {
        updateAllBLF();
        return;
    }
    int16_t count;
    // Copied with memcpy because the count starts at the odd offset 1, where a direct 16-bit read
    // could be misaligned. The bytes are taken in the machine's own order.
    memcpy(&count, payload + 1, 2);
    if (count <= 0)
        return;
    // Records beyond the package's end are not read.
    const uint32_t fit = (length - 3) / kRecordSize;
    // For a payload of 17 bytes, fit is (17 - 3) / 6 = 2. A count of 5 is then cut to 2, and the
    // last 2 bytes are ignored.
    uint32_t records = static_cast<uint32_t>(count);
    if (records > fit) {
        ULOG_ERROR("BLF batch of %u records holds only %u", records, fit);
        records = fit;
    }
    for (uint32_t i = 0; i < records; ++i) {
        // Record 1 starts at 3 + 6 = 9: its id is in bytes 9 to 12, the direction in 13 and the
        // state in 14.
        const uint8_t *record = payload + 3 + i * kRecordSize;
        int32_t id;
        memcpy(&id, record, 4);
        // The state goes into the cache before the commands refresh. Unlike in notifyBLF, an id
        // missing from the cache does not cause a full re-read.
        MonitoringCache::instance().updateState(id, record[4], record[5]);
        updateBLFCommands(id);
    }
}
