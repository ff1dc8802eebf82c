// An observer subscribed to one key after every subscription made before it. Subscriptions
// reach the configuration manager through the queue in order, so once this one is in place
// all earlier ones are; and notices reach observers in subscription order, so once this one
// has a notice of the key, every observer subscribed before it has had it.
#pragma once

#include <QTest>

#include <algorithm>
#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/MessageSender.h"

namespace ui_test {

class LastSubscriber : public IObserver {
public:
    LastSubscriber(const std::string &node, const std::string &param) : m_key{node + "," + param}
    {
        // A key the store lacks keeps its subscriptions waiting, in order, until it arrives.
        const size_t waiting = RConfiguration::instance().pendingCount();
        MessageSender::instance().cmAttach(*this, m_key);
        ObserverList observers;
        m_attached = QTest::qWaitFor(
            [&] {
                return RConfiguration::instance().pendingCount() > waiting ||
                       (RConfiguration::instance().getObservers(node, param, observers) &&
                        std::find(observers.begin(), observers.end(), observerToken()) != observers.end());
            },
            5000);
    }
    ~LastSubscriber() override { MessageSender::instance().cmDetach(*this, m_key); }

    bool attached() const { return m_attached; }
    bool seen() const { return m_seen; }
    void configNotify(const ObserverKeyList &) override { m_seen = true; }

private:
    std::list<std::string> m_key;
    bool m_attached = false;
    bool m_seen = false;
};

}  // namespace ui_test
