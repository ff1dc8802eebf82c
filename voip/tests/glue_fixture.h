// Fixture of the module-link tests: the real broker, configuration daemon and (optionally)
// network daemon in the test's run root, the shared databases laid out, the test itself on
// the bus as the media engine (module 7) and as the "sip" task, and helpers to send frames
// as other modules through the frame tool.
#ifndef VOIP_GLUE_FIXTURE_H
#define VOIP_GLUE_FIXTURE_H

#include "voip_fixture.h"

#include <sys/stat.h>
#include "testing/Files.h"


namespace glue {

using namespace voip_fixture;

// Runs argv (no shell) and waits for it: its exit status, or -1.
// How long a short helper command (layout script, sqlite3) may take: on a loaded machine it
// takes seconds of wall time for little work, so the bound only tells a hang.
const int kCommandLimitMs = 60000;

inline int run(const std::vector<std::string> &args, int timeout_ms = kCommandLimitMs)
{
    phone_test::ChildProcess child;
    if (!child.start(args, "", {}, "/dev/stderr"))
        return -1;
    return child.exitCode(timeout_ms);
}

// The tree with "node param" set to value (the line replaced, or added).
inline std::string tree_set(std::string tree, const std::string &node_param, const std::string &value)
{
    std::string line = node_param + " " + value;
    size_t pos = 0;
    while ((pos = tree.find(node_param, pos)) != std::string::npos) {
        size_t end = pos + node_param.size();
        if ((pos == 0 || tree[pos - 1] == '\n') && (end == tree.size() || tree[end] == ' ' || tree[end] == '\n')) {
            size_t eol = tree.find('\n', pos);
            tree.replace(pos, (eol == std::string::npos ? tree.size() : eol) - pos, line);
            return tree;
        }
        pos = end;
    }
    return tree + "\n" + line + "\n";
}

inline std::string default_tree()
{
    return phone_test::readFile(phone_test::sourcePath("sim/config/default.conf"));
}

inline std::string hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Payload writers (little-endian).
struct payload {
    std::vector<uint8_t> bytes;
    explicit payload(uint8_t cmd) : bytes{cmd} {}
    payload &u8(uint8_t v) { bytes.push_back(v); return *this; }
    payload &i32(int32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)((uint32_t)v >> (8 * i)));
        return *this;
    }
    payload &text(const std::string &t, size_t field)
    {
        std::vector<uint8_t> f(field, 0);
        memcpy(f.data(), t.data(), std::min(t.size(), field));
        bytes.insert(bytes.end(), f.begin(), f.end());
        return *this;
    }
    payload &zero(size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    payload &pad_to(size_t n) { if (bytes.size() < n) bytes.resize(n, 0); return *this; }
};

inline int32_t i32_at(const std::vector<uint8_t> &m, size_t off)
{
    int32_t v = 0;
    if (off + 4 <= m.size())
        memcpy(&v, m.data() + off, 4);
    return v;
}

struct env : environment {
    pid_t netd = -1;
    bool bind_sip = true; // false: the program's own SIP engine takes the "sip" task
    uint8_t bus_module = MODULE_MEDIA; // the module this process is on the bus through libparley
    const char *bus_socket = "/var/run/media.sock";

    std::string db(const char *name) const { return root + "/var/lib/databases/" + name; }

    void start(const std::string &tree, bool with_netd, const std::string &iface = "lo")
    {
        root = core_test::root();
        for (const char *sub : {"/var/lib", "/var/lib/databases"})
            mkdir((root + sub).c_str(), 0755);
        ASSERT_EQ(0, run({"sh", phone_test::sourcePath("sim/db/layout.sh"), root}));
        start_daemons(tree);
        if (with_netd)
            start_netd(iface);
        const uint8_t groups[] = {0};
        ASSERT_EQ(0, InitLibParams(bus_module, groups, 1, bus_socket));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
        if (bind_sip) {
            ASSERT_EQ(0, itc_task_init(&sip));
        }
        wait_configd();
    }

    void start_netd(const std::string &iface, bool down = false)
    {
        std::string pid_file = root + "/tmp/pid/sim-netd.pid";
        unlink(pid_file.c_str());
        unlink((root + "/var/log/netd.out").c_str()); // no stale "started" line
        std::vector<std::string> args = {phone_test::buildPath("sim/netd/sim-netd"), "--iface", iface};
        if (down)
            args.push_back("--down");
        netd = spawn(args, root + "/var/log/netd.out");
        ASSERT_TRUE(waitFor([&] { return access(pid_file.c_str(), F_OK) == 0; }, 5000));
        ASSERT_TRUE(waitFor([&] { return phone_test::readFile(root + "/var/log/netd.out").find("started") !=
                                         std::string::npos; }, 5000));
    }

    // One control line to the network daemon ("up", "down", "send 5 HEX" ...).
    bool netd_control(const std::string &line)
    {
        int fd = open((root + "/tmp/sim-netd.ctl").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        std::string l = line + "\n";
        bool ok = write(fd, l.data(), l.size()) == (ssize_t)l.size();
        close(fd);
        return ok;
    }

    // Stops whatever a test left running when it failed half-way.
    ~env() { finish(); }

    void finish()
    {
        stop(netd);
        environment::finish();
    }

    // Starts VoIP on a fresh output file, so that no line of an earlier run is taken for its own.
    void start_voip(voip_process &voip, const std::vector<std::string> &extra_env = {})
    {
        unlink((root + "/var/log/voip.out").c_str());
        voip.start(root, extra_env);
    }

    bool sql(const std::string &db_name, const std::string &statement)
    {
        return run({"sqlite3", db(db_name.c_str()), statement}) == 0;
    }

    // Frames sent as module `as` to VoIP through the frame tool, in order, on one connection.
    bool send_as(const char *as, const std::vector<std::vector<uint8_t>> &frames)
    {
        std::vector<std::string> args = {phone_test::buildPath("sim/frametool/frametool"), "--as", as};
        for (const auto &f : frames) {
            args.insert(args.end(), {"--to", "voip", "--hex", hex(f)});
        }
        return run(args) == 0;
    }

    std::vector<std::vector<uint8_t>> sip_for(int timeout_ms) { return sip_messages(timeout_ms); }
};

}  // namespace glue

#endif
