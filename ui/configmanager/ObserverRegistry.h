// The live configuration observers by token. Tokens are never reused, so a token that
// outlived its observer finds nothing.
#pragma once

#include <mutex>
#include <unordered_map>

#include "configmanager/IObserver.h"

class ObserverRegistry {
public:
    static ObserverRegistry &instance();

    ObserverToken enroll(IObserver *observer);
    void withdraw(ObserverToken token);
    // The observer of token, or null when it is gone. Call it on the thread that destroys
    // observers (the UI thread), so that the observer cannot vanish while it is used.
    IObserver *find(ObserverToken token) const;

private:
    ObserverRegistry() = default;

    mutable std::mutex m_lock;  // guards the two fields below
    std::unordered_map<ObserverToken, IObserver *> m_live;
    ObserverToken m_next = 1;
};
