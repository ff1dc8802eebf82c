// The waiter's one-shot completion.
#include "console/PacketHandle.h"

namespace ExtConsole {

// Arming and releasing change one flag under the mutex, and wait() sleeps until that flag is
// clear.
void ResponseHolder::arm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    answered = false;
    m_armed = true;
}

bool ResponseHolder::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_armed)
        return false;
    m_armed = false;
    m_done.notify_all();
    return true;
}

void ResponseHolder::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate makes a release that came before this call count.
    m_done.wait(lock, [this] { return !m_armed; });
}

}  // namespace ExtConsole
