// What a function key asks of its command. The command reads the key's "Params" and writes
// the key's text, number, account, LED state and icon back into it; one command may serve
// several keys with equal parameters. Main thread only.
#pragma once

class BaseFuncButton;

class ICommand {
public:
    virtual ~ICommand() = default;

    // 1: the key was pressed (act, then refresh the keys); any other value only refreshes.
    virtual void execute(int action) = 0;
    // Reads the "Params" of the keys' node again and refreshes the keys.
    virtual void reloadParams() = 0;
    // Detaches the key (its text is cleared); the number of keys still attached.
    virtual int removeButton(BaseFuncButton *button) = 0;
    // Writes the keys' texts again after a language switch.
    virtual void updateLanguage() = 0;
};
