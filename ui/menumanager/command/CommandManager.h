// The function-key commands' registry: a command type and a key to the command that serves
// it, made by the type's row in the creator table or shared with an equal registered one
// (equal identity hashes); commands no key holds any more are destroyed. It also carries the
// SIP program's BLF notices into the monitoring cache and on to the BLF commands of the lines
// concerned. Made on first use, never freed. Main thread; the registry is still guarded by a
// recursive mutex, since commands may release keys while it is walked.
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

    static CommandManager &instance();

    // A command of that type for the key, new or shared; null for a type without a row
    // (logged) or outside 0-11.
    ICommand *create(int type, BaseFuncButton *button);
    // Detaches the key's commands and destroys every command left without keys.
    void release(BaseFuncButton *button);
    // Adds or replaces the row of a type; an empty creator removes it.
    void setCreator(int type, Creator creator);
    // The commands alive now, in the order they were made.
    std::vector<ICommand *> commands() const;
    size_t commandCount() const;

    // Every command but the account and BLF ones refreshes.
    void updateAll();
    // id: a BLF subscription id as the SIP program sends it (16 bits); -1 re-reads every line
    // and refreshes every BLF command. type 3 refreshes the account commands (id unread,
    // may be null); other types do nothing.
    void notifyBLF(const int16_t *id, int type);
    // payload of NotifyBLFs, length bytes: byte 0 = 0 then a 16-bit count and that many
    // {32-bit id, direction, state} records (no more than the payload holds); any other first
    // byte re-reads everything. type 3 as for notifyBLF.
    void notifyBLFs(const uint8_t *payload, uint32_t length, int type);

private:
    CommandManager();
    static void destroy(ICommand *command);
    // The index of the registered command with the candidate's hash; -1 when none.
    int findSame(const ICommand *candidate) const;
    void updateCommandsOfType(int type);
    // The BLF commands of the cached line of that subscription.
    void updateBLFCommands(int id);
    // The whole cache re-read, every BLF command refreshed.
    void updateAllBLF();

    mutable std::recursive_mutex m_lock;  // guards m_creators and m_commands
    std::map<int, Creator> m_creators;
    std::vector<ICommand *> m_commands;
};
