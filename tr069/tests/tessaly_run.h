// The real Tessaly in the test's network namespace and run root, with the real broker,
// sim-configd, sim-netd and the ACS double; the test itself is bus module 9 for eSets.
#ifndef TR069_TESTS_TESSALY_RUN_H
#define TR069_TESTS_TESSALY_RUN_H

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acs_double.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/NetworkDaemon.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"

namespace tr069_test {

// TESSALY_TEST_TIME_DIVISOR of the Tessaly these tests start.
const int kTimeDivisor = 1000;
// TESSALY_TEST_STUN_ANSWER_MS: a loopback STUN answer may come late on a loaded machine, and a
// binding test that missed it would read the binding as expired.
const int kStunAnswerMs = 5000;
// TESSALY_TEST_CONNREQ_SILENCE_MS: a connection-request peer that stays silent this long is
// answered 400 (10 s on the device). The tests' peers send at once.
const int kConnreqSilenceMs = 4000;

// The default tree with lines replaced or added: {"config.System.TR069.Common URL", "http://..."}.
std::string treeWith(const std::vector<std::pair<std::string, std::string>> &changes);

class TessalyRun {
public:
    TessalyRun();
    ~TessalyRun();

    // Enters a network namespace of its own; false (with why) when it cannot.
    static bool isolate(std::string *why);

    // Broker, configuration daemon with tree, network daemon reporting iface, the ACS double.
    bool startDaemons(const std::string &tree, const std::string &iface, const std::string &acsSettings);
    // divisor: its TESSALY_TEST_TIME_DIVISOR.
    bool startTessaly(int divisor = kTimeDivisor);
    // Exit code of the running Tessaly within ms (-1: still running or killed).
    int exitCode(int ms);
    bool running() { return m_tessaly.running(); }
    pid_t pid() const { return m_tessaly.pid(); }
    void signal(int sig) { m_tessaly.signal(sig); }

    // An eSet of one value through sim-configd (as module 9): true once applied.
    bool set(const std::string &node, const std::string &param, const std::string &value);
    // A value as sim-configd holds it now (eGet as module 9); "(absent)" when it has none.
    std::string get(const std::string &node, const std::string &param);
    // A control line for sim-netd ("down", "send 11 53").
    void netd(const std::string &line);

    std::string log() const;
    // Waits for text in the trace at or after the mark (a byte offset of log()).
    bool waitLog(const std::string &text, int ms, size_t mark = 0) const;
    // The events of the index-th Inform received ("code|key").
    std::vector<std::string> informEvents(size_t index, int ms = 20000) const;
    // Its parameters ("name=value (type)").
    std::vector<std::string> informParameters(size_t index, int ms = 20000) const;

    std::string path(const std::string &device) const { return m_root + device; }
    AcsDouble &acs() { return *m_acs; }

private:
    std::string m_root;
    std::unique_ptr<phone_test::BrokerProcess> m_broker;
    phone_test::ChildProcess m_configd, m_tessaly;
    phone_test::NetworkDaemon m_netd;
    std::unique_ptr<phone_test::NotifySocket> m_notify;
    std::unique_ptr<AcsDouble> m_acs;
    bool m_bus = false;
};

extern const char *const common;

// 1-based line of a parameter of object (a pattern path ending in '.') in the pattern file.
int patternLine(const std::string &object, const std::string &name);
// An attribute file (/etc/tessaly/.tr069_notif) giving each (object, name) its notification.
std::string notificationFile(const std::vector<std::pair<std::pair<std::string, std::string>, int>> &attributes);

// A connection request as one without credentials configured accepts it: a GET on TCP 9998,
// its answer read to the end. False when nothing listens.
bool kickConnectionRequest();

// A TR-111 connection request URI to host:9998 signed with key (HMAC-SHA1 over ts id un cn).
std::string udpConnectionRequestUri(const std::string &host, const std::string &ts, const std::string &id,
                                    const std::string &un, const std::string &key);

// A password as the configuration holds it.
std::string encrypted(const char *clear);

// A tree pointing Tessaly at the ACS double's first listener, with an ACS user and password;
// the values go in through eSets once the double listens (its port is known only then).
struct Env {
    TessalyRun run;
    std::vector<std::pair<std::string, std::string>> changes;

    bool start(const std::string &acs = R"("sessions": [{}])", const std::string &iface = "lo",
               const std::string &path = "/acs");
    std::string url(const std::string &path = "/acs");
};

}  // namespace tr069_test

// Every Tessaly test runs in a network namespace of its own, or says why it cannot.
#define ISOLATE()                                                   \
    do {                                                            \
        std::string why_;                                           \
        if (!tr069_test::TessalyRun::isolate(&why_))                \
            GTEST_SKIP() << "no network namespace: " << why_;       \
    } while (0)

#endif
