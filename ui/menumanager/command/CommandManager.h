// The function-key commands' manager. What exists so far is the BLF road of the SIP
// program's notices into the monitoring cache; the keys that repaint from it come with the
// function-key columns.
#pragma once

#include <cstdint>

class CommandManager {
public:
    enum CommandType { Account = 3, BLF = 7 };

    // Made on first use, never freed.
    static CommandManager &instance();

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
};
