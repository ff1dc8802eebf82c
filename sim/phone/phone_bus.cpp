/* The broker connection, through libparley as the frame tool makes it. */
#include "phone_bus.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "frame_text.h"
#include "phone/parley.h"
#include "phone/sundry.h"

namespace {
// A served broker answers at once; this only bounds a broker that hangs.
const int kReadyMs = 5000;

// True when something listens on the socket: a broker that has gone leaves its socket files
// behind, and connecting to them is refused at once.
bool listening(const std::string &path)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The broker serves one client per module: this one only goes through its backlog.
    const bool up = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
}

// The broker's socket of module in root, or false with *why.
bool serving(const std::string &root, uint8_t module, std::string *why)
{
    const std::string socket = root + frame_socket_path(module);
    if (listening(socket))
        return true;
    *why = "the phone under " + root + " is not running (no broker on " + socket + ")";
    return false;
}

}  // namespace

bool phone_bus_running(const std::string &root, std::string *why)
{
    return serving(root, MODULE_CONTROL, why);
}

int phone_bus_open(const std::string &root, uint8_t module, std::string *why)
{
    const std::string socket = frame_socket_path(module);
    if (!serving(root, module, why))
        return -1;
    setenv("PHONE_ROOT", root.c_str(), 1);
    logSetIdent("phone");
    // The user gets one line of ours; the library's own lines would only repeat it.
    logSetLevel(0);
    if (InitLibParams(module, nullptr, 0, socket.c_str()) != 0 || ModulePeerStart() != 0) {
        *why = "cannot start the bus client";
        return -1;
    }
    if (ModulePeerWaitReady(kReadyMs) != 0) {
        ModulePeerStop();
        *why = "the phone under " + root + " is not running (its broker does not answer on " + root + socket + ")";
        return -1;
    }
    return 0;
}

int phone_bus_send(uint8_t dst, const std::vector<uint8_t> &payload)
{
    return MsgSend(payload.data(), dst, static_cast<uint32_t>(payload.size()));
}

void phone_bus_close(void)
{
    ModulePeerStop();
}
