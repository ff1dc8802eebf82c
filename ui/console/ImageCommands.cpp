// Background runs of the `control` tool that the program's stop ends.
#include "console/ImageCommands.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <phone/sundry.h>

namespace ExtConsole {

// Runs each command on its own thread and ties them all to one eventfd. start() adds a Run to the
// list and the thread marks it ended; the next start() joins it, while stop() cancels and joins
// whatever is left.
ImageCommands::ImageCommands() : m_cancel(eventfd(0, EFD_CLOEXEC)) {}

ImageCommands::~ImageCommands()
{
    stop();
    if (m_cancel >= 0)
        close(m_cancel);
}

bool ImageCommands::start(const std::vector<std::string> &argv, int timeoutMs, std::function<void(int status)> failed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped)
        return false;
    joinEnded();
    m_runs.emplace_back();
    // The thread keeps this reference; a std::list leaves it valid while other runs are added or
    // erased.
    Run &run = m_runs.back();
    run.thread = std::thread([this, &run, argv, timeoutMs, failed = std::move(failed)] {
        std::vector<const char *> args;
        for (const std::string &arg : argv)
            args.push_back(arg.c_str());
        args.push_back(nullptr);
        const int status = runExecCancellable(args.data(), timeoutMs, m_cancel);
        if (status != 0 && !m_stopping)
            failed(status);
        // Last access to the run, so a join after seeing it set is short.
        run.ended = true;
    });
    return true;
}

void ImageCommands::stop()
{
    // Joining happens outside m_lock, so a failed callback that calls start() gets false instead
    // of a deadlock.
    std::list<Run> runs;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopped = true;
        runs.swap(m_runs);
    }
    // Set before the write, so that a tool ended by it is not reported as failed.
    m_stopping = true;
    // Never read: it stays readable and ends every tool at once.
    const uint64_t one = 1;
    if (m_cancel >= 0) {
        ssize_t written = write(m_cancel, &one, sizeof(one));
        (void)written;
    }
    for (Run &run : runs)
        run.thread.join();
}

void ImageCommands::joinEnded()
{
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (it->ended) {
            it->thread.join();
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ExtConsole
