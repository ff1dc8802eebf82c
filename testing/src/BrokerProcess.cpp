// The real broker, started in a run root and ready once it has said READY=1.
#include "testing/BrokerProcess.h"

#include <signal.h>
#include <unistd.h>

#include "broker_msg.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

namespace phone_test {

namespace {

// Runs the broker binary as a child process on a root directory, a private one or the shared one,
// and connects test sockets to it. start() succeeds once READY=1 has arrived, while runToExit()
// waits for the program to end by itself. Both call stop() first, so one object runs at most one
// broker at a time. The table is indexed by module number, so its order must match those numbers.
const char *const kSocketNames[MODULE_COUNT] = {
    nullptr, "config", "brimble", "ostler", "network", "voip", "phone", "media",
    "calder", "cli", "tolliver", "tr069", "ferrow", "pellam", "control", "verano"};

}  // namespace

BrokerProcess::BrokerProcess(RootChoice root)
{
    if (root == OwnRoot)
        m_ownRoot = std::make_unique<RunRoot>("larkspur", std::initializer_list<const char *>{"/var", "/var/run"});
    m_root = root == OwnRoot ? m_ownRoot->path() : RunRoot::shared().path();
}

BrokerProcess::BrokerProcess(const std::string &root) : m_root(root) {}

BrokerProcess::~BrokerProcess()
{
    // Descriptors from connectRaw() and connectModule() belong to this object and survive a
    // restart of the broker; callers must not close them, or a reused number would be closed here.
    for (int fd : m_fds)
        close(fd);
    stop();
}

std::string BrokerProcess::binary()
{
    return buildPath("broker/larkspur");
}

bool BrokerProcess::start(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    stop();
    // Made before the child, so that an early READY=1 has somewhere to arrive.
    NotifySocket notify(m_root + "/larkspur.notify");
    std::vector<std::string> argv = {binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Changes are applied in order, so an entry of env overrides PHONE_ROOT or the notify variable
    // set here.
    std::vector<std::string> all = {"PHONE_ROOT=" + m_root, notify.env()};
    all.insert(all.end(), env.begin(), env.end());
    if (!notify.valid() || !m_process.start(argv, m_root + "/larkspur.out", all, m_root + "/larkspur.err"))
        return false;
    return notify.receive(kProgramStartMs).find("READY=1") != std::string::npos;
}

int BrokerProcess::runToExit(const std::vector<std::string> &args, int timeoutMs)
{
    stop();
    std::vector<std::string> argv = {binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    // A bare NOTIFY_SOCKET removes the inherited variable from the child's environment.
    if (!m_process.start(argv, m_root + "/larkspur.out", {"PHONE_ROOT=" + m_root, "NOTIFY_SOCKET"},
                         m_root + "/larkspur.err"))
        return -1;
    return m_process.exitCode(timeoutMs);
}

void BrokerProcess::stop()
{
    m_process.kill(SIGKILL);
}

std::string BrokerProcess::socketPath(uint8_t module) const
{
    if (module == 0 || module >= MODULE_COUNT)
        return {};
    return m_root + "/var/run/" + kSocketNames[module] + ".sock";
}

std::string BrokerProcess::out() const
{
    return readFile(m_root + "/larkspur.out");
}

std::string BrokerProcess::err() const
{
    return readFile(m_root + "/larkspur.err");
}

bool BrokerProcess::waitOut(const std::string &text, int timeoutMs) const
{
    // The file is appended to across restarts, so text from an earlier run matches too.
    return waitFor([&] { return out().find(text) != std::string::npos; }, timeoutMs);
}

int BrokerProcess::connectRaw(uint8_t module)
{
    int fd = connectUnix(socketPath(module));
    if (fd >= 0)
        m_fds.push_back(fd);
    return fd;
}

int BrokerProcess::connectModule(uint8_t module)
{
    int fd = connectRaw(module);
    return fd >= 0 && waitServed(fd, module, 2000) ? fd : -1;
}

}  // namespace phone_test
