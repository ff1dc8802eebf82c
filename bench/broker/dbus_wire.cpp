/*
 * Builds and parses little-endian D-Bus messages and opens an authenticated connection to a bus.
 * Outgoing messages go through message(), which lays a header, its fields and a ready-made body
 * into a Writer; incoming ones are read whole by readMessage, which keeps the raw bytes so that
 * returnFor can copy the body back. connectBus must come first on a socket, as it completes the
 * text handshake and gets the unique name under which other connections can reach this one.
 */
#include "dbus_wire.h"

#include "stream_io.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace dbus_wire {
namespace {

enum Field : uint8_t {
    FPath = 1, FInterface = 2, FMember = 3, FErrorName = 4, FReplySerial = 5,
    FDestination = 6, FSender = 7, FSignature = 8
};

// Offsets count from the start of b, so alignment holds only if b ends up at a multiple of 8 in
// the message. message() ensures that for a body built in a Writer of its own.
struct Writer {
    std::vector<uint8_t> b;
    void pad(size_t a)
    {
        while (b.size() % a)
            b.push_back(0);
    }
    void u8(uint8_t v) { b.push_back(v); }
    void u32(uint32_t v)
    {
        pad(4);
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void str(const std::string &s)
    {
        u32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    void sig(const std::string &s)
    {
        u8(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // Each header field starts on an 8-byte boundary. For member Echo the code and signature take
    // 4 bytes, the length 4 and the text with its NUL 5: 13 bytes, so the next field's pad adds 3.
    // A signature value has a one-byte length where the other strings have an aligned 32-bit one.
    void field(uint8_t code, char type, const std::string &s)
    {
        pad(8);
        u8(code);
        sig(std::string(1, type));
        type == 'g' ? sig(s) : str(s);
    }
    void field(uint8_t code, uint32_t v)
    {
        pad(8);
        u8(code);
        sig("u");
        u32(v);
    }
};

uint32_t get32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t align(size_t n, size_t a) { return (n + a - 1) / a * a; }

// Fixed header (16 bytes, fields length left 0), then the fields written by fill.
template <typename F>
std::vector<uint8_t> message(uint8_t type, uint32_t serial, const std::vector<uint8_t> &body, F fill)
{
    Writer w;
    w.u8('l');
    w.u8(type);
    w.u8(0);
    w.u8(1);
    w.u32(static_cast<uint32_t>(body.size()));
    w.u32(serial);
    w.u32(0);
    fill(w);
    // The length leaves out the padding before the body, so it has to be taken before pad(8);
    // readMessage does the same rounding itself.
    put32(w.b.data() + 12, static_cast<uint32_t>(w.b.size() - 16));
    w.pad(8);
    w.b.insert(w.b.end(), body.begin(), body.end());
    return w.b;
}

bool readLine(int fd, std::string *line)
{
    line->clear();
    char c;
    // One byte at a time, so that nothing past the line end is taken from the binary messages that
    // may follow.
    while (read(fd, &c, 1) == 1) {
        line->push_back(c);
        if (line->size() >= 2 && line->compare(line->size() - 2, 2, "\r\n") == 0)
            return true;
        if (line->size() > 4096)
            return false;
    }
    return false;
}

}  // namespace

bool readMessage(int fd, Message *m)
{
    m->raw.resize(16);
    if (!read_all(fd, m->raw.data(), 16) || m->raw[0] != 'l')
        return false;
    uint32_t bodyLen = get32(&m->raw[4]);
    uint32_t fieldsLen = get32(&m->raw[12]);
    // The body starts at the next multiple of 8: with 61 bytes of fields, 16 + 61 = 77 becomes 80.
    m->bodyOffset = align(16 + fieldsLen, 8);
    m->raw.resize(m->bodyOffset + bodyLen);
    if (!read_all(fd, m->raw.data() + 16, m->raw.size() - 16))
        return false;
    m->type = m->raw[1];
    m->serial = get32(&m->raw[8]);
    // Callers reuse m, and a field absent from this message must not keep the previous one's
    // value.
    m->replySerial = 0;
    m->member.clear();
    m->sender.clear();
    m->errorName.clear();
    const uint8_t *b = m->raw.data();
    size_t pos = 16, end = 16 + fieldsLen;
    while (pos < end) {
        pos = align(pos, 8);
        uint8_t code = b[pos++];
        uint8_t sigLen = b[pos++];
        char type = sigLen ? static_cast<char>(b[pos]) : 0;
        // Skips the signature text and its NUL; the value follows after its own type's alignment.
        pos += sigLen + 1u;
        if (type == 's' || type == 'o') {
            pos = align(pos, 4);
            uint32_t len = get32(b + pos);
            std::string s(reinterpret_cast<const char *>(b + pos + 4), len);
            pos += 4 + len + 1;
            if (code == FMember)
                m->member = s;
            else if (code == FSender)
                m->sender = s;
            else if (code == FErrorName)
                m->errorName = s;
        } else if (type == 'g') {
            pos += 1u + b[pos] + 1u;
        } else if (type == 'u') {
            pos = align(pos, 4);
            if (code == FReplySerial)
                m->replySerial = get32(b + pos);
            pos += 4;
        } else {
            return false;  // no other field types are sent to us
        }
    }
    return true;
}

std::vector<uint8_t> methodCall(const std::string &dest, const std::string &member, uint32_t serial,
                                size_t payload)
{
    Writer body;
    body.u32(static_cast<uint32_t>(payload));
    // The array length stays in the first 4 bytes and the filler follows without padding, so a
    // payload of 64 gives a 68-byte body.
    body.b.resize(4 + payload, 0x5A);
    return message(MethodCall, serial, body.b, [&](Writer &w) {
        w.field(FPath, 'o', "/bench");
        w.field(FMember, 's', member);
        w.field(FDestination, 's', dest);
        w.field(FSignature, 'g', "ay");
    });
}

void setSerial(std::vector<uint8_t> &msg, uint32_t serial) { put32(msg.data() + 8, serial); }

// call must come from readMessage, which sets bodyOffset, serial and sender. The body is copied
// unparsed and labelled as a byte array, so this suits calls that carry "ay" or nothing.
std::vector<uint8_t> returnFor(const Message &call, uint32_t serial)
{
    std::vector<uint8_t> body(call.raw.begin() + static_cast<long>(call.bodyOffset), call.raw.end());
    return message(MethodReturn, serial, body, [&](Writer &w) {
        w.field(FReplySerial, call.serial);
        w.field(FDestination, 's', call.sender);
        if (!body.empty())
            w.field(FSignature, 'g', "ay");
    });
}

int connectBus(const std::string &socketPath, std::string *name)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        fprintf(stderr, "dbus: cannot connect to %s: %s\n", socketPath.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // EXTERNAL: the uid in decimal, hex-encoded.
    std::string uid = std::to_string(getuid()), hex;
    for (char c : uid) {
        char two[3];
        snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        hex += two;
    }
    // The handshake opens with a NUL byte; uid 1000 is sent as 31303030.
    std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    std::string line;
    if (!write_all(fd, auth.data(), auth.size()) || !readLine(fd, &line) || line.compare(0, 3, "OK ") != 0 ||
        !write_all(fd, "BEGIN\r\n", 7)) {
        fprintf(stderr, "dbus: authentication refused: %s\n", line.c_str());
        close(fd);
        return -1;
    }
    std::vector<uint8_t> hello = message(MethodCall, 1, {}, [](Writer &w) {
        w.field(FPath, 'o', "/org/freedesktop/DBus");
        w.field(FInterface, 's', "org.freedesktop.DBus");
        w.field(FMember, 's', "Hello");
        w.field(FDestination, 's', "org.freedesktop.DBus");
    });
    Message m;
    if (!write_all(fd, hello.data(), hello.size())) {
        close(fd);
        return -1;
    }
    // Other messages, such as signals, are read and dropped until the reply to serial 1 or an
    // error arrives.
    while (readMessage(fd, &m)) {
        if (m.type == MethodReturn && m.replySerial == 1 && m.raw.size() >= m.bodyOffset + 4) {
            uint32_t len = get32(&m.raw[m.bodyOffset]);
            name->assign(reinterpret_cast<const char *>(&m.raw[m.bodyOffset + 4]), len);
            return fd;
        }
        if (m.type == Error)
            break;
    }
    fprintf(stderr, "dbus: Hello failed %s\n", m.errorName.c_str());
    close(fd);
    return -1;
}

}  // namespace dbus_wire
