// Shared pieces of the expansion-console tests: a line that records what the console writes,
// frames from the module side (the simulator's own encoder), and /proc reads of threads.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <phone/sundry.h>

#include "console/ConsoleLine.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ReceivedFrame.h"
#include "console/ScanTimings.h"
#include "database/Monitoring.h"
#include "log/QuillonLog.h"
#include "sim_frame.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace console_test {

using consolesim::Bytes;
using consolesim::Tlv;

// Records every payload written, in order; counts sender wake-ups.
class RecordingLine : public ExtConsole::ConsoleLine {
public:
    int sendMessage(int address, QByteArray data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({address, data});
        return data.size() + 10;
    }
    void drain() override {}
    void wakeSender() override { m_wakes++; }
    std::vector<std::pair<int, QByteArray>> sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }
    int wakes() const { return m_wakes; }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, QByteArray>> m_sent;
    std::atomic<int> m_wakes{0};
};

// Plays the module for a console over a recording line while its full configuration runs on
// the test's thread: runs the send cycle and the 10 ms clock, and refuses every file
// transfer at once so that the pictures and icons end quickly. Stops when destroyed.
class RefusingModule {
public:
    RefusingModule(ExtConsole::ExtBaseConsole &console, RecordingLine &line)
        : m_console(console), m_line(line), m_seen(line.sent().size()), m_thread([this] { run(); })
    {
    }
    ~RefusingModule()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        while (!m_stop) {
            m_console.sendCycle();
            m_console.queueTick();
            const auto sent = m_line.sent();
            for (; m_seen < sent.size(); m_seen++) {
                const QByteArray &p = sent[m_seen].second;
                if (p.size() >= 3 && (p[1] == 1 || p[1] == 3) && p[2] == 0) {
                    consolesim::Tlv refusal{static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), 0x80, {1}};
                    consolesim::Bytes frame = consolesim::encodeFrame(m_console.address(), consolesim::singlePayload(refusal));
                    m_console.processIncomingMessage(ExtConsole::ReceivedFrame(frame.data()));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    ExtConsole::ExtBaseConsole &m_console;
    RecordingLine &m_line;
    size_t m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the main thread's event loop until cond holds or timeoutMs passed.
template <typename F>
bool spinUntil(F cond, int timeoutMs)
{
    phone_test::Deadline deadline(timeoutMs);
    while (!cond()) {
        if (deadline.expired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The module simulator with modules plugged (their applications start 50 ms after asked) and
// a manager of the test's own on its line, the scanner kept idle: the test brings modules up.
inline void startIdleLine(std::unique_ptr<consolesim::Simulator> &sim,
                          std::unique_ptr<ExtConsole::ExtConsoleManager> &manager, int modules)
{
    ExtConsole::ScanTimings idle;
    idle.sweepPauseMs = 3600 * 1000;
    ExtConsole::setScanTimings(idle);
    sim = std::make_unique<consolesim::Simulator>(phone_test::RunRoot::shared().path(), modules);
    ASSERT_TRUE(sim->ok());
    sim->setStartDelay(50);
    manager = std::make_unique<ExtConsole::ExtConsoleManager>();
    ExtConsole::ExtConsoleManager::setConfigReceived();
    ASSERT_EQ(0, manager->startPolling());
}

// A column of the module's row in the Consoles table.
inline std::string consoleRow(int address, const char *column = "state")
{
    return Monitoring::instance().getValueById("Consoles", address, column).toStdString();
}

// Scanner timings short enough for tests that watch modules come and go.
inline void quickScanTimings()
{
    ExtConsole::ScanTimings quick;
    quick.sweepPauseMs = 200;
    quick.applicationPollMs = 100;
    quick.runningInfoTimeoutMs = 300;
    ExtConsole::setScanTimings(quick);
}

// Every level of the console's log submodule on (a LogCapture turns on only the main one).
inline void consoleDebug()
{
    logSetEnableSubmodule(QuillonLog::instance().getExtSubmodule(), 1);
    logSetLevelSubmodule(QuillonLog::instance().getExtSubmodule(),
                         LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
}

inline Bytes bytesOf(const QByteArray &a)
{
    return Bytes(a.begin(), a.end());
}

inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A monitoring answer's value as a module sends it for the information request.
inline Bytes infoValue(int state, const std::string &serial, size_t size = 90)
{
    Bytes v(size, 0);
    if (size > 0)
        v[0] = static_cast<uint8_t>(state);
    for (size_t i = 0; i < serial.size() && 1 + i < size; i++)
        v[1 + i] = static_cast<uint8_t>(serial[i]);
    return v;
}

// Thread name -> tid of this process.
inline std::vector<std::pair<std::string, int>> threads()
{
    std::vector<std::pair<std::string, int>> out;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string comm = phone_test::readFile(std::string("/proc/self/task/") + e->d_name + "/comm");
            out.push_back({comm.substr(0, comm.find('\n')), atoi(e->d_name)});
        }
        closedir(d);
    }
    return out;
}

inline int threadId(const std::string &name)
{
    for (const auto &t : threads())
        if (t.first == name)
            return t.second;
    return 0;
}

// User plus system CPU time of a thread of this process, in clock ticks.
inline long threadCpuTicks(int tid)
{
    std::string stat = phone_test::readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return -1;
    // After the name: state, then fields 4.. ; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t pos = at + 2;
    while (pos < stat.size()) {
        size_t next = stat.find(' ', pos);
        fields.push_back(stat.substr(pos, next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

}  // namespace console_test
