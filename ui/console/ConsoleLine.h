// What a console and its handlers need of the line: framing and writing one payload, and
// waking the packet sender when a request becomes due. The manager is the line; tests may
// stand in for it.
#pragma once

#include <QByteArray>

namespace ExtConsole {

class ConsoleLine {
public:
    virtual ~ConsoleLine() = default;
    // Bytes written, or -1. Any thread.
    virtual int sendMessage(int consoleAddress, QByteArray data) = 0;
    // Waits until the line's output has left. Any thread.
    virtual void drain() = 0;
    // One more permit for the packet sender. Any thread.
    virtual void wakeSender() = 0;
};

}  // namespace ExtConsole
