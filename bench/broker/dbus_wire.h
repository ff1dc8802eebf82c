// Just enough of the D-Bus wire protocol for a round trip through a dbus-daemon: EXTERNAL
// authentication, Hello, a method call carrying a byte array and its return. Written on the
// socket directly, as the broker's own frames are, so both paths carry no library cost.
#ifndef BENCH_DBUS_WIRE_H
#define BENCH_DBUS_WIRE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace dbus_wire {

enum Type : uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

struct Message {
    uint8_t type = 0;
    uint32_t serial = 0;
    uint32_t replySerial = 0;
    std::string member, sender, errorName;
    std::vector<uint8_t> raw;  // the whole message as read
    size_t bodyOffset = 0;
};

// Connects to the bus socket, authenticates and says Hello. The bus's unique name for this
// connection goes to *name. -1 on failure, with the reason on stderr.
int connectBus(const std::string &socketPath, std::string *name);

// A method call to dest carrying payload bytes as "ay"; the serial at byte 8 may be rewritten
// in place for each send (setSerial).
std::vector<uint8_t> methodCall(const std::string &dest, const std::string &member, uint32_t serial,
                                size_t payload);
void setSerial(std::vector<uint8_t> &msg, uint32_t serial);

// The return of call, to its sender, with the call's body.
std::vector<uint8_t> returnFor(const Message &call, uint32_t serial);

bool readMessage(int fd, Message *m);

}  // namespace dbus_wire

#endif
