// The UI's messaging threads in the test process, once per binary: the real broker, the
// socket handler (this process is module 6) and the event handler chain. Tests read the
// packages of queue types 11 and 13 themselves and put peers on the bus as bus clients.
#pragma once

#include <phone/parley.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiBus.h"
#include "TestEnd.h"
#include "UiTestSupport.h"
#include "configmanager/ConfigManager.h"
#include "configmanager/StartupGate.h"
#include "console/ExtConsoleManager.h"
#include "eventhandler/EventHandler.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/MessageSender.h"
#include "sockethandler/SocketHandler.h"
#include "testing/BusClient.h"

namespace ui_test {

class UiChain {
public:
    // Starts everything; false when a piece did not come up. The threads run until the
    // process ends (as in the program), the broker until the binary ends.
    static bool start()
    {
        static bool started = false;
        if (started)
            return true;
        makeQueueKeyFile();
        if (!layOutRunRoot() || !broker().start())
            return false;
        // The broker object is never destroyed (threads may use it to the end): stop the
        // process at exit so that it does not outlive the test.
        std::atexit([] { broker().stop(); });
        // The chain drains the queue when it is built: before anything is queued.
        auto *chain = new EventHandler;
        std::thread([chain] { chain->run(); }).detach();
        auto *handler = new SocketHandler;
        std::thread(&SocketHandler::run, handler).detach();
        started = ModulePeerWaitReady(5000) == 0;
        // Frames stop coming in first, then the chain ends with the package in hand.
        atTestEnd([handler, chain] {
            handler->stop();
            chain->stop();
        });
        return started;
    }

    // The program's configuration start on top of start(), with a configuration daemon
    // already running: the trace section first, then "ConfigManagerTh" until the start-up
    // gate opens. The thread runs until the process ends. False when the gate stays shut.
    static bool startConfigManager(int repeatPeriodMs = 300)
    {
        ConfigManager::setRepeatPeriod(repeatPeriodMs);
        auto *manager = new ConfigManager;  // lives as long as its thread, as in the program
        manager->requestNode("config.Trace");
        std::thread([manager] {
            manager->waitForLog();
            manager->run();
        }).detach();
        atTestEnd([manager] { manager->stop(); });
        return phone_test::waitFor([] { return startupGateOpen(); }, 10000, 10);
    }

    static std::unique_ptr<phone_test::BusClient> (&busClients())[16]
    {
        static std::unique_ptr<phone_test::BusClient> clients[16];
        return clients;
    }

    static phone_test::BrokerProcess &broker()
    {
        static phone_test::BrokerProcess *b = new phone_test::BrokerProcess;
        return *b;
    }

    // A bus client in module's slot, connected on first use and kept for the binary.
    static phone_test::BusClient &client(uint8_t module)
    {
        auto &clients = busClients();
        if (!clients[module]) {
            clients[module].reset(new phone_test::BusClient(module));
            clients[module]->connect(broker().socketPath(module));
        }
        return *clients[module];
    }

    static bool hasClient(uint8_t module) { return busClients()[module] != nullptr; }

    // The console manager, made by the first window of a process, tells the SIP program once
    // per module that its six modules are absent. Made before the window, and with a client
    // in the SIP program's slot those six frames are taken (an empty slot drops them).
    static void takeConsoleResets()
    {
        static bool made = false;
        if (made)
            return;
        made = true;
        ExtConsole::ExtConsoleManager::instance();
        if (!hasClient(MODULE_VOIP))
            return;
        const std::vector<uint8_t> consoleEvent{80, 18, 0, 0, 0};
        phone_test::BusFrame f;
        for (int seen = 0; seen < 6 && phone_test::recvFrame(client(MODULE_VOIP).fd(), &f, 3000);)
            seen += f.payload == consoleEvent;
    }

    // Drops whatever the UI has sent the SIP program's slot so far.
    static void drainVoip()
    {
        voipFramesToMark();
        phone_test::BusFrame f;
        while (phone_test::recvFrame(client(MODULE_VOIP).fd(), &f, 100)) {
        }
    }

    // The payloads the SIP program's slot receives until it is quiet: all the UI has sent so
    // far, then what comes within a short while.
    static std::vector<std::vector<uint8_t>> voipFrames()
    {
        std::vector<std::vector<uint8_t>> out = voipFramesToMark();
        phone_test::BusFrame f;
        while (phone_test::recvFrame(client(MODULE_VOIP).fd(), &f, 300))
            out.push_back(f.payload);
        return out;
    }

private:
    // The UI's frames go out one queue and one connection, in order. A digit key for a call id
    // no call has, sent now, comes after everything sent before it: what arrives ahead of it is
    // all that was in flight, however slow the machine.
    static std::vector<std::vector<uint8_t>> voipFramesToMark()
    {
        const int32_t noCall = -424242;
        const char digit = '#';
        // On the bus: eKeyPhone (80), the key's sub-command, the call id, the digit.
        const uint32_t kpe = convertMQTypeToKpe(MQType::keyPressDigit);
        std::vector<uint8_t> mark(1 + sizeof kpe + sizeof noCall);
        mark[0] = 80;
        memcpy(mark.data() + 1, &kpe, sizeof kpe);
        memcpy(mark.data() + 1 + sizeof kpe, &noCall, sizeof noCall);
        mark.push_back(static_cast<uint8_t>(digit));
        std::vector<std::vector<uint8_t>> out;
        // The slot is taken before the mark goes: the broker drops a frame for an empty slot.
        client(MODULE_VOIP);
        if (!MessageSender::instance().keyPressDigit(noCall, digit))
            return out;
        phone_test::BusFrame f;
        while (phone_test::recvFrame(client(MODULE_VOIP).fd(), &f, 10000) && f.payload != mark)
            out.push_back(f.payload);
        return out;
    }
};

// Little-endian frame and payload writer.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(uint8_t command) : m_bytes{command} {}
    Bytes &u8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    Bytes &i16(int16_t v)
    {
        return raw(&v, 2);
    }
    Bytes &i32(int32_t v)
    {
        return raw(&v, 4);
    }
    Bytes &text(const std::string &t, size_t field)
    {
        std::vector<uint8_t> f(field, 0);
        memcpy(f.data(), t.data(), std::min(t.size(), field));
        m_bytes.insert(m_bytes.end(), f.begin(), f.end());
        return *this;
    }
    Bytes &str(const std::string &t)
    {
        m_bytes.insert(m_bytes.end(), t.begin(), t.end());
        m_bytes.push_back(0);
        return *this;
    }
    Bytes &zero(size_t n)
    {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    Bytes &raw(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    operator std::vector<uint8_t>() const { return m_bytes; }
    const std::vector<uint8_t> &get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace ui_test
