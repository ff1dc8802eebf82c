// The `control image set` commands of the modules' display settings. The tool may take up to
// its time limit, so each runs on a thread of its own; stop() kills the tools still running
// and joins their threads, so none of them outlives the program's stop.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ExtConsole {

class ImageCommands {
public:
    ImageCommands();
    ~ImageCommands();
    ImageCommands(const ImageCommands &) = delete;
    ImageCommands &operator=(const ImageCommands &) = delete;

    // Runs argv (no shell) for at most timeoutMs; failed gets a status other than 0, unless
    // stop() ended the command. False, with nothing started, once stopped.
    bool start(const std::vector<std::string> &argv, int timeoutMs, std::function<void(int status)> failed);
    void stop();

private:
    struct Run {
        std::thread thread;
        std::atomic<bool> ended{false};
    };
    // Joins the runs that have ended; under m_lock.
    void joinEnded();

    std::mutex m_lock;
    std::list<Run> m_runs;  // under m_lock
    bool m_stopped = false;  // under m_lock
    std::atomic<bool> m_stopping{false};
    int m_cancel = -1;  // readable once stopped: the running tools are killed
};

}  // namespace ExtConsole
