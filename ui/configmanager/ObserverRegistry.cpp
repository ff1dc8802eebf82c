// Observer tokens.
#include "configmanager/ObserverRegistry.h"

// Gives each observer a token on construction and withdraws it on destruction, so that find turns
// a token into a live observer or null.
IObserver::IObserver() : m_token(ObserverRegistry::instance().enroll(this)) {}

IObserver::~IObserver()
{
    ObserverRegistry::instance().withdraw(m_token);
}

ObserverRegistry &ObserverRegistry::instance()
{
    // Allocated and never deleted, so observers destroyed during program exit can still withdraw.
    static ObserverRegistry *registry = new ObserverRegistry;
    return *registry;
}

ObserverToken ObserverRegistry::enroll(IObserver *observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counting starts at 1, so 0 is not handed out.
    ObserverToken token = m_next++;
    m_live[token] = observer;
    return token;
}

void ObserverRegistry::withdraw(ObserverToken token)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_live.erase(token);
}

IObserver *ObserverRegistry::find(ObserverToken token) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_live.find(token);
    return it == m_live.end() ? nullptr : it->second;
}
