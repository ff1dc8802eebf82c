// Shared pieces of the expansion-console tests: a line that records what the console writes,
// frames from the module side (the simulator's own encoder), and /proc reads of threads.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <phone/sundry.h>

#include "console/ConsoleLine.h"
#include "log/QuillonLog.h"
#include "sim_frame.h"
#include "testing/Files.h"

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
