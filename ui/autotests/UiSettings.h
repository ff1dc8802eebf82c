// Settings through the real configuration road in a widget test: once per binary the broker,
// the UI's messaging threads, sim-configd on the default tree (plus the binary's overrides)
// and "ConfigManagerTh"; set() writes a value at the daemon and delivers the notices that
// come back to their observers through the main window's dispatch, as in the program.
#pragma once

#include <QTest>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LastSubscriber.h"
#include "UiChain.h"
#include "configmanager/IObserver.h"
#include "configmanager/RConfiguration.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

namespace ui_test {

class UiSettings {
public:
    // Everything up once; false when a piece did not come up. The daemon lives until exit.
    // The tree is the default one without the lines holding any of drop, then overrides.
    static bool start(const std::string &overrides, const std::vector<std::string> &drop = {})
    {
        static bool started = false;
        if (started)
            return true;
        if (!UiChain::start())
            return false;
        static ConfigDaemon *daemon = new ConfigDaemon;
        std::istringstream in(configTree(overrides));
        std::string tree;
        for (std::string line; std::getline(in, line);)
            if (std::none_of(drop.begin(), drop.end(), [&](const std::string &d) { return line.find(d) != std::string::npos; }))
                tree += line + "\n";
        if (!daemon->start(tree))
            return false;
        std::atexit([] { delete daemon; });
        started = UiChain::startConfigManager() &&
                  phone_test::waitFor([] { return RConfiguration::instance().hasNode("config.VoIP.Accounts.Account8.Common"); },
                                      10000);
        return started;
    }

    // The window that dispatches the notices (its own observers take theirs too).
    static void setWindow(MenuWindow *window) { s_window = window; }

    // Writes the values at the daemon and returns once the notice of the last changed one has
    // been handed to every observer subscribed before this call (the daemon sends no notice
    // for a value it already holds). items: (node, param, value) of existing nodes.
    static bool set(const std::vector<std::array<const char *, 3>> &items)
    {
        const std::array<const char *, 3> *last = nullptr;
        for (const auto &item : items)
            if (RConfiguration::optionalString(item[0], item[1]) != std::optional<std::string>(item[2]))
                last = &item;
        if (!last)
            return true;
        // Subscribed after everyone else: once it has the notice, all of them have.
        LastSubscriber probe((*last)[0], (*last)[1]);
        return probe.attached() && configRequest(eSetAndSave, items) && QTest::qWaitFor(
                                                                            [&] {
                                                                                pump();
                                                                                return probe.seen();
                                                                            },
                                                                            5000);
    }

    // Hands over the notice of a value the store already holds. The configuration thread
    // stores a value before it queues the value's notice for the window: a subscription
    // queued now is taken only after that, so once it is in place one more pump delivers
    // the notice. False when the subscription did not come into place.
    static bool deliverStored(const std::string &node, const std::string &param)
    {
        LastSubscriber barrier(node, param);
        pump();
        return barrier.attached();
    }

    // Hands every queued UI package to the window (configuration notices reach observers).
    static void pump()
    {
        static MessageQueue queue;
        while (queue.tryReceive(mqMenuManager) != 0) {
            auto *copy = new uint8_t[queue.size()];
            memcpy(copy, queue.data(), queue.size());
            s_window->handleEvent(reinterpret_cast<MQPackage *>(copy));
        }
    }

    // Sends payload to this program from module's bus slot and returns once the window has
    // handled the event (a new line "handle event=<event>(" in log); false when it was not
    // sent or not handled within timeoutMs.
    static bool deliver(uint8_t module, const std::vector<uint8_t> &payload, const char *event,
                        const phone_test::LogCapture &log, int timeoutMs = 5000)
    {
        const std::string handled = std::string("handle event=") + event + "(";
        const size_t before = phone_test::countOf(log.all(), handled);
        return UiChain::client(module).send(MODULE_PHONE, payload) && QTest::qWaitFor(
                                                                          [&] {
                                                                              pump();
                                                                              return phone_test::countOf(log.all(), handled) > before;
                                                                          },
                                                                          timeoutMs);
    }

private:
    static inline MenuWindow *s_window = nullptr;
};

}  // namespace ui_test
