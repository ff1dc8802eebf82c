// The function-key commands' registry: a command type and a key to the command that serves
// it (made by the type's row in the creator table), and the commands given back by keys.
// It also carries the SIP program's BLF notices into the monitoring cache. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class BaseFuncButton;
class ICommand;

class CommandManager {
public:
    enum CommandType {
        Screen = 0,
        SwitchAccount = 1,
        Call = 2,
        Account = 3,
        CFU = 4,
        CFB = 5,
        CFNR = 6,
        BLF = 7,
        GroupListening = 8,
        DND = 9,
        Pickup = 10,
        GroupPickup = 11
    };
    // Makes a command for a key, the key attached; the registry owns what it returns.
    using Creator = std::function<ICommand *(BaseFuncButton *)>;

    // Made on first use, never freed.
    static CommandManager &instance();

    // A command of that type for the key, null when the table has no row for the type.
    ICommand *create(int type, BaseFuncButton *button);
    // Detaches the key's commands and deletes every command left without keys.
    void release(BaseFuncButton *button);
    // Adds or replaces the row of a type; an empty creator removes it.
    void setCreator(int type, Creator creator);
    // The commands alive now.
    size_t commandCount() const;

    // id: the 16-bit subscription id (read as signed: -1 refreshes the whole cache); null
    // refreshes nothing.
    void notifyBLF(const int16_t *id, int type);
    // payload of NotifyBLFs, length bytes: byte 0 = 0 then a 16-bit count and that many
    // {32-bit id, direction, state} records; any other first byte refreshes everything.
    void notifyBLFs(const uint8_t *payload, uint32_t length, int type);
    // Every command but the account and BLF ones.
    void updateAll();

private:
    CommandManager() = default;
    static void destroy(ICommand *command);

    // A command's removeButton may release other keys; the lock is taken again then.
    mutable std::recursive_mutex m_lock;  // guards m_creators and m_commands
    std::map<int, Creator> m_creators;
    std::vector<ICommand *> m_commands;
};
