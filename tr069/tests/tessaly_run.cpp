// Running the real Tessaly with its peers.
#include "tessaly_run.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "phone/cloak.h"
#include "phone/config_object.h"
#include "phone/parley.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/ParleyFrames.h"

#include <gtest/gtest.h>

namespace tr069_test {

// Replaces the values of matching lines where they stand in the default tree, and appends the
// changes that matched no line.
std::string treeWith(const std::vector<std::pair<std::string, std::string>> &changes)
{
    std::istringstream in(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
    std::string out, line;
    // Building the map keeps the first of two changes with the same key and sorts the keys, which
    // also fixes the order of the appended lines.
    std::map<std::string, std::string> left(changes.begin(), changes.end());
    while (std::getline(in, line)) {
        for (auto it = left.begin(); it != left.end(); ++it) {
            const std::string &key = it->first;
            // The key must end at a space or at the end of the line; otherwise a key would also
            // match a longer parameter name that begins with it.
            if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == ' ')) {
                line = key + " " + it->second;
                // The new line is built before the erase because key refers into the erased entry,
                // and the break is needed because the iterator is then invalid. A change is used
                // up by its first match.
                left.erase(it);
                break;
            }
        }
        out += line + "\n";
    }
    for (const auto &kv : left)
        out += kv.first + " " + kv.second + "\n";
    return out;
}

TessalyRun::TessalyRun() : m_root(phone_test::RunRoot::shared().path())
{
    // Parents come before their children. The results of mkdir are ignored, since the shared root
    // may already hold these directories from an earlier run.
    for (const char *d : {"/var/run", "/var/log", "/tmp", "/tmp/pid", "/etc", "/etc/config", "/etc/tessaly", "/usr",
                          "/usr/share", "/usr/share/tessaly", "/dev"})
        mkdir((m_root + d).c_str(), 0755);
    phone_test::writeFile(m_root + "/usr/share/tessaly/zd400.pattern",
                          phone_test::readFile(phone_test::sourcePath("tr069/pattern/zd400.pattern")));
    m_acs = std::make_unique<AcsDouble>(m_root + "/tmp");
}

TessalyRun::~TessalyRun()
{
    // Tessaly stops first, while its peers can still answer it. The broker is released with the
    // members, after this body has stopped its users.
    m_tessaly.stop(3000);
    if (m_bus)
        ModulePeerStop();
    m_acs.reset();
    m_netd.stop();
    m_configd.stop();
}

// A network namespace has its own loopback and port space, so fixed ports such as 9998 cannot
// clash with other processes on the host.
bool TessalyRun::isolate(std::string *why)
{
    if (geteuid() != 0) {
        *why = "network namespaces need root here";
        return false;
    }
    return phone_test::enterOwnNetNamespace(why);
}

// The order matters: the tree must be on disk before configd reads it, and the broker must run
// before the daemons and the test connect to it. Tessaly is not started here, which leaves the
// caller room to prepare more files.
bool TessalyRun::startDaemons(const std::string &tree, const std::string &iface, const std::string &acsSettings)
{
    phone_test::writeFile(m_root + "/etc/config/phone.conf", tree);
    m_broker = std::make_unique<phone_test::BrokerProcess>();
    if (!m_broker->start())
        return false;
    // The test's own requests go to the daemon at once: a frame for a module that has not yet
    // connected to the broker would be lost.
    const std::string connected = "configd: connected";
    // The shared log may hold connection lines of earlier starts. With two of them present, the
    // wait below asks for a third, so an old line cannot pass for the new daemon.
    const std::string before = phone_test::readFile(m_root + "/var/log/configd.out");
    size_t starts = 0;
    for (size_t at = 0; (at = before.find(connected, at)) != std::string::npos; at += connected.size())
        starts++;
    if (!m_configd.start({phone_test::buildPath("sim/configd/sim-configd")}, m_root + "/var/log/configd.out") ||
        !m_configd.waitOutput(connected, phone_test::kPeerStartMs, starts + 1))
        return false;
    if (!m_netd.start(false, iface))
        return false;
    static const uint8_t no_groups[] = {0};
    if (InitLibParams(9, no_groups, 1, "/var/run/cli.sock") != 0 || ModulePeerStart() != 0 ||
        ModulePeerWaitReady(5000) != 0)
        return false;
    // Tells the destructor that there is a bus peer to stop.
    m_bus = true;
    return m_acs->start(acsSettings);
}

bool TessalyRun::startTessaly(int divisor)
{
    // The new socket is created before the assignment releases the old one, so a second start
    // needs a different name.
    m_notify = std::make_unique<phone_test::NotifySocket>(m_root + "/tmp/notify-" + std::to_string(rand()));
    std::string path = "PATH=" + phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
    // The stand-ins on that PATH start this build's programs (sim/bin/settings.sh).
    return m_tessaly.start({phone_test::buildPath("tr069/tessaly")}, m_root + "/var/log/tessaly.out",
                           {"PHONE_BUILD=" + phone_test::buildDir(),
                            "TESSALY_TEST_TIME_DIVISOR=" + std::to_string(divisor),
                            "TESSALY_TEST_STUN_ANSWER_MS=" + std::to_string(kStunAnswerMs),
                            "TESSALY_TEST_CONNREQ_SILENCE_MS=" + std::to_string(kConnreqSilenceMs), path,
                            m_notify->env()});
}

// Gives -1 both when no exit status was obtained in time and when a signal killed the process, so
// 0 means a normal, successful exit.
int TessalyRun::exitCode(int ms)
{
    int st = m_tessaly.wait(ms);
    if (st == -1)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Sends one value and waits up to 5 s for a frame starting with eConfigApplied. The frame is not
// matched to the node, so sets are made one after another.
bool TessalyRun::set(const std::string &node, const std::string &param, const std::string &value)
{
    config_object *obj = create_config_object(0);
    obj->begin(obj, 1, eSet);
    obj->add(obj, node.c_str(), param.c_str(), value.c_str());
    bool sent = obj->send(obj) == 0;
    free_config_object(obj);
    return sent && phone_test::nextParleyFrame(
                       [](const phone_test::BusFrame &f) { return !f.payload.empty() && f.payload[0] == eConfigApplied; },
                       5000)
                       .has_value();
}

// Requests the whole node and picks the parameter from the reply. "(absent)" keeps a missing
// parameter apart from an empty value, but also results when sending fails or no reply comes
// within 5 s.
std::string TessalyRun::get(const std::string &node, const std::string &param)
{
    config_object *obj = create_config_object(0);
    obj->begin(obj, 1, eGet);
    obj->add(obj, node.c_str(), nullptr, nullptr);
    bool sent = obj->send(obj) == 0;
    // The same object carries the request and then the reply, so its request content is released
    // before load fills it.
    obj->release(obj);
    std::string value = "(absent)";
    auto f = sent ? phone_test::nextParleyFrame(
                        [](const phone_test::BusFrame &b) { return !b.payload.empty() && b.payload[0] == eResponse; },
                        5000)
                  : std::nullopt;
    if (f && obj->load(obj, f->payload.data(), f->len) == 0) {
        obj->postLoad(obj);
        // The value is copied into the string before the object that supplied it is freed.
        if (const char *v = obj->getValue(obj, node.c_str(), param.c_str()))
            value = v;
    }
    free_config_object(obj);
    return value;
}

void TessalyRun::netd(const std::string &line)
{
    EXPECT_TRUE(m_netd.control(line)) << "sim-netd control: " << line;
}

std::string TessalyRun::log() const
{
    return phone_test::readFile(m_root + "/dev/console") + phone_test::readFile(m_root + "/var/log/tessaly.out");
}

// Text before mark does not count, so a caller can wait for a message to appear again after a
// certain step. The file is read anew on each try.
bool TessalyRun::waitLog(const std::string &text, int ms, size_t mark) const
{
    return phone_test::waitFor([&] {
        std::string l = phone_test::readFile(m_root + "/dev/console");
        return l.size() > mark && l.find(text, mark) != std::string::npos;
    }, ms);
}

// Index counts Informs from 0, so index 1 waits for the second. On a timeout the result is empty,
// which looks the same as an Inform without events.
std::vector<std::string> TessalyRun::informEvents(size_t index, int ms) const
{
    std::vector<Exchange> informs;
    // Each try refills the outer list, so the code after the wait works on the last list seen.
    phone_test::waitFor([&] { return (informs = m_acs->receivedOf("Inform")).size() > index; }, ms, 20);
    std::vector<std::string> events;
    if (informs.size() > index)
        for (const std::string &item : informs[index].items)
            if (item.compare(0, 22, "InternetGatewayDevice.") != 0)
                events.push_back(item);
    return events;
}

std::vector<std::string> TessalyRun::informParameters(size_t index, int ms) const
{
    std::vector<Exchange> informs;
    phone_test::waitFor([&] { return (informs = m_acs->receivedOf("Inform")).size() > index; }, ms, 20);
    std::vector<std::string> params;
    if (informs.size() > index)
        for (const std::string &item : informs[index].items)
            if (item.compare(0, 22, "InternetGatewayDevice.") == 0)
                params.push_back(item);
    return params;
}

const char *const common = "config.System.TR069.Common";

// Returns the line number of a parameter within its object, counted from 1 over all lines of the
// pattern, or 0 when it is not found.
int patternLine(const std::string &object, const std::string &name)
{
    std::ifstream f(phone_test::sourcePath("tr069/pattern/zd400.pattern"));
    std::string text;
    bool inside = false;
    for (int n = 1; std::getline(f, text); n++) {
        // A line ending in a semicolon is taken as an object heading, so the next heading ends the
        // search inside the wanted object. The same parameter name under another object is thus
        // passed over.
        if (!text.empty() && text.back() == ';')
            inside = text == object + ";";
        else if (inside && text.rfind(name + ";", 0) == 0)
            return n;
    }
    return 0;
}

std::string notificationFile(const std::vector<std::pair<std::pair<std::string, std::string>, int>> &attributes)
{
    std::string file;
    for (const auto &a : attributes) {
        int line = patternLine(a.first.first, a.first.second);
        EXPECT_GT(line, 0) << a.first.first << a.first.second;
        if (line <= 0)
            continue;
        // The file only grows, so the attributes may come in any order.
        if ((int)file.size() < line)
            file.resize(line, '\0');
        file[line - 1] = (char)a.second;
    }
    return file;
}

bool kickConnectionRequest()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(9998);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
    const char get[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The terminating zero of the literal is not sent, and a short write counts as failure.
    ok = ok && write(fd, get, sizeof get - 1) == (ssize_t)sizeof get - 1;
    char buf[512];
    pollfd p = {fd, POLLIN, 0};
    // Reads until the peer closes, an error occurs or 15 s pass in silence. The answer is
    // discarded: the result says that the request went out, not how it was received.
    while (ok && poll(&p, 1, 15000) > 0 && read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
    return ok;
}

std::string udpConnectionRequestUri(const std::string &host, const std::string &ts, const std::string &id,
                                    const std::string &un, const std::string &key)
{
    // The signed text has no separators: ts 1000, id 1 and user acs give "10001acscn1". A change
    // to any of these fields therefore needs a new signature.
    std::string cn = "cn1", text = ts + id + un + cn;
    unsigned char mac[20];
    unsigned len = 0;
    HMAC(EVP_sha1(), key.data(), (int)key.size(), (const unsigned char *)text.data(), text.size(), mac, &len);
    // Twenty bytes make 40 hex digits, and the last snprintf puts its terminating zero in the 41st
    // place.
    char hex[41];
    for (int i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", mac[i]);
    return "http://" + host + ":9998?ts=" + ts + "&id=" + id + "&un=" + un + "&cn=" + cn + "&sig=" + hex;
}

std::string encrypted(const char *clear)
{
    // Encryption works in place, so the buffer is given as a whole rather than at the length of
    // the text. Clear text beyond 511 characters is cut.
    char buf[512];
    snprintf(buf, sizeof buf, "%s", clear);
    EXPECT_EQ(0, encryptConfigurationParameter(1, buf, sizeof buf));
    return buf;
}

bool Env::start(const std::string &acs, const std::string &iface, const std::string &path)
{
    if (!run.startDaemons(treeWith({}), iface, acs))
        return false;
    // The defaults go in front, so a test's own value for the same parameter is set later and
    // wins. This must follow startDaemons because the URL needs the port of the running ACS
    // double.
    changes.insert(changes.begin(), {{std::string(common) + " Enable", "true"},
                                     {std::string(common) + " URL", url(path)},
                                     {std::string(common) + " Username", "cpe"},
                                     {std::string(common) + " Password", encrypted("secret")},
                                     {"config.Trace.TR069 Debug", "true"}});
    // sim-configd reads its file at start: the values go in through eSets.
    for (const auto &c : changes) {
        // The last space divides node from parameter: "config.Trace.TR069 Debug" becomes
        // "config.Trace.TR069" and "Debug".
        size_t sp = c.first.rfind(' ');
        if (!run.set(c.first.substr(0, sp), c.first.substr(sp + 1), c.second))
            return false;
    }
    return true;
}

std::string Env::url(const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(run.acs().port()) + path;
}

}  // namespace tr069_test
