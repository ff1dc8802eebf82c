// Pellam as a program for its tests: the real broker, the configuration and network daemon
// stand-ins, readiness through a NOTIFY_SOCKET, and this test process as the UI program
// (module 6). The outside commands are the recorders of tests/bin and the stand-ins of
// sim/bin, first on PATH (prepareRunRoot).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <phone/config_object.h>
#include <phone/parley.h>

#include "ProvisioningFixture.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/NetworkDaemon.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"

namespace pellam_test {

// Trace lines of every level, so the tests see the program's decisions.
const char kTraceTree[] =
    "config.Trace.Common Enable true\n"
    "config.Trace.Common Mode Console\n"
    "config.Trace.Pellam Error true\n"
    "config.Trace.Pellam Warning true\n"
    "config.Trace.Pellam Info true\n"
    "config.Trace.Pellam Debug true\n";

// One parameter of the configuration tree.
struct ConfigItem {
    std::string node, parameter, value;
};

class PellamProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareRunRoot();
        ASSERT_TRUE(m_broker.start());
        ASSERT_EQ(0, InitLibParams(MODULE_PHONE, nullptr, 0, "/var/run/phone.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }
    void TearDown() override
    {
        m_pellam.stop();
        ModulePeerStop();
    }

    // Starts the daemons with tree as the configuration (trace lines added) and Pellam.
    void start(const std::string &tree, bool networkDown = false)
    {
        const std::string text = kTraceTree + tree;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string node, parameter, value;
            words >> node >> parameter;
            std::getline(words >> std::ws, value);
            m_values[node + " " + parameter] = value;
        }
        phone_test::writeFile(phone_test::rootPath("/etc/phone.conf"), text);
        ASSERT_TRUE(m_configd.start({phone_test::buildPath("sim/configd/sim-configd"),
                                     phone_test::rootPath("/etc/phone.conf")},
                                    phone_test::rootPath("/var/log/configd.out")));
        ASSERT_TRUE(m_netd.start(networkDown));
        ASSERT_TRUE(m_pellam.start({phone_test::buildPath("provisioning/pellam")},
                                   phone_test::rootPath("/var/log/pellam.out"), {m_notify.env()}));
        ASSERT_EQ("READY=1", m_notify.receive(10000)) << m_pellam.output();
    }

    // Sets the items whose value differs from what the daemon holds, one node at a time in
    // the given order, each applied by Pellam before the next is sent; the nodes sent.
    std::vector<std::string> configure(const std::vector<ConfigItem> &items)
    {
        std::vector<std::string> nodes;
        std::map<std::string, std::vector<ConfigItem>> byNode;
        for (const auto &item : items) {
            std::string &held = m_values[item.node + " " + item.parameter];
            if (held == item.value)
                continue;
            held = item.value;
            if (!byNode.count(item.node))
                nodes.push_back(item.node);
            byNode[item.node].push_back(item);
        }
        for (const auto &node : nodes) {
            const std::string applied = "Apply section " + node + "\n";
            const size_t before = count(applied);
            config_object *o = create_config_object(0);
            o->begin(o, MODULE_CONFIG, eSet);
            for (const auto &item : byNode[node])
                o->add(o, item.node.c_str(), item.parameter.c_str(), item.value.c_str());
            EXPECT_EQ(0, o->send(o));
            free_config_object(o);
            EXPECT_TRUE(seen(applied, before + 1)) << node << "\n" << m_pellam.output();
        }
        return nodes;
    }

    size_t count(const std::string &text) const { return phone_test::countOf(m_pellam.output(), text); }
    // Waits until text has appeared n times in all. An update runs wget and control several
    // times; on a heavily loaded machine one took over 20 s.
    bool seen(const std::string &text, size_t n = 1, int timeoutMs = 60000) const
    {
        return m_pellam.waitOutput(text, timeoutMs, n);
    }
    static std::string finished(const std::string &service) { return "[" + service + "] Update has finished"; }
    // Runs trigger and waits until the service has finished one more update.
    void updateBy(const std::string &service, const std::function<void()> &trigger)
    {
        const size_t before = count(finished(service));
        trigger();
        ASSERT_TRUE(seen(finished(service), before + 1)) << m_pellam.output();
    }
    // scheme://127.0.0.1:PORT/path of a file server of the test.
    static std::string serverUrl(const char *scheme, const phone_test::FileServer &server, const std::string &path)
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
    }
    // The output written since mark (a size of output() taken earlier).
    std::string outputSince(size_t mark) const { return m_pellam.output().substr(mark); }

    // Sends a frame as module src through a connection of its own.
    void sendAs(uint8_t src, const std::vector<uint8_t> &payload)
    {
        phone_test::BusClient client(src);
        ASSERT_TRUE(client.connect(m_broker.socketPath(src)));
        ASSERT_TRUE(client.send(MODULE_PELLAM, payload));
    }
    void sendAsUi(const std::vector<uint8_t> &payload)
    {
        ASSERT_EQ(0, MsgSend(payload.data(), MODULE_PELLAM, static_cast<uint32_t>(payload.size())));
    }
    // A frame from the network daemon (142 ...), given as bytes.
    void sendAsNetwork(const std::vector<uint8_t> &payload)
    {
        std::string hex;
        for (uint8_t b : payload) {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", b);
            hex += two;
        }
        ASSERT_TRUE(m_netd.control("send 13 " + hex));
    }

    phone_test::BrokerProcess m_broker;
    phone_test::ChildProcess m_configd;
    phone_test::NetworkDaemon m_netd;
    phone_test::ChildProcess m_pellam;
    phone_test::NotifySocket m_notify{phone_test::rootPath("/tmp/notify.sock")};
    // "node parameter" -> the value the daemon holds.
    std::map<std::string, std::string> m_values;
};

}  // namespace pellam_test
