// What a module reports about itself in its information answer.
#pragma once

#include <QString>

namespace ExtConsole {

enum ConsoleState { StateUnknown = -1, StateBootMode = 0, StateRunning = 1 };

struct ConsoleInfo {
    int state = StateUnknown;
    QString serialNumber;
    QString hardwareVersion;
    QString displayName;
    QString softwareVersion;
    bool firmwareUpdate = false;
};

// The Consoles table's text columns take no NULL: a null QString is bound as NULL.
inline QString columnText(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace ExtConsole
