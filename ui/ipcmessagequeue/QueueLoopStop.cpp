// Stopping a receive loop: flag, wake, wait.
#include "ipcmessagequeue/QueueLoopStop.h"

#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/PackageBuffer.h"

void QueueLoopStop::begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
}

void QueueLoopStop::end()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_ended.notify_all();
}

void QueueLoopStop::stop()
{
    m_stopping = true;
    if (m_queueType) {
        // An empty package is enough: the loop drops what it receives once stopping.
        std::vector<uint8_t> wake = makePackage(m_queueType, MQModule::unknown, MQModule::unknown, 0, nullptr, 0);
        MessageQueue().send(asPackage(wake), wake.size());
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(lock, [this] { return !m_running; });
}
