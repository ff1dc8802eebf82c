// A configuration observer: told of the (node, param) pairs that changed. Each observer
// holds an opaque token from the observer registry for its whole life; the store and the
// queued notices name it only by that token, never by its address.
#pragma once

#include <cstdint>

#include "ipcmessagequeue/ObserverKeys.h"

using ObserverToken = uint64_t;

class IObserver {
public:
    IObserver();
    // Withdraws the token: notices still queued for it are dropped at delivery.
    virtual ~IObserver();
    IObserver(const IObserver &) = delete;
    IObserver &operator=(const IObserver &) = delete;

    // Called on the UI thread with every pair of one change notice that concerns it.
    virtual void configNotify(const ObserverKeyList &keys) = 0;

    ObserverToken observerToken() const { return m_token; }

private:
    ObserverToken m_token;
};
