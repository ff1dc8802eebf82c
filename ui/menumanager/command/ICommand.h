// What a function key asks of its command. A command reads the "Params" of its first key's
// node and writes the keys' text, number, account, LED state and icon; keys with equal
// parameters share one command (equal identity hashes). The registry (CommandManager) owns
// the commands; the keys only borrow them. Main thread only.
#pragma once

#include <QByteArray>
#include <QVector>

#include <initializer_list>

class BaseFuncButton;

class ICommand {
public:
    virtual ~ICommand() = default;

    // 1: the key was pressed (act, then refresh the keys); any other value only refreshes.
    virtual void execute(int action) = 0;
    // Reads the "Params" of the keys' node again and refreshes the keys; the hash stays.
    virtual void reloadParams() = 0;
    // Refreshes the command's state and every attached key.
    virtual void update() = 0;
    // Writes the keys' texts again after a language switch.
    virtual void updateLanguage() = 0;
    // Attaches one more key; an attached key changes nothing.
    virtual void addButton(BaseFuncButton *button) = 0;
    // Detaches the key (its text is cleared); the number of keys still attached.
    virtual int removeButton(BaseFuncButton *button) = 0;
    // The identity hash from the type and the parameters.
    virtual void updateHash() = 0;

    // "event" (0), "press" (1) or "unknown", for logs.
    static const char *actionName(int action);

    // The command's CommandManager::CommandType.
    int type = -1;
    // Attached keys in the order they came; not owned.
    QVector<BaseFuncButton *> buttons;
    // MD5 of the type byte and the parameters; empty (never shared) until computed.
    QByteArray hash;

protected:
    // True when the key was not attached and now is.
    bool attach(BaseFuncButton *button);
    // True when the key was attached and now is not.
    bool detach(BaseFuncButton *button);
    // Detaches an attached key blank (and dark with ledOff); the number of keys still attached.
    int blankAndDetach(BaseFuncButton *button, bool ledOff);
    // The idle screen, or the call screen with an incoming or answered call, is on top: the
    // screens where a settings or screen key acts.
    static bool settingsKeyActs();
    // MD5 over the type byte and each part preceded by its length.
    static QByteArray identity(int type, std::initializer_list<QByteArray> parts);
};
