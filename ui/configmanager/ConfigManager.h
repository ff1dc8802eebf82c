// The link to the configuration daemon (module 1): start-up requests, the value store's
// filling, change notices turned into one cmNotify per observer, subscriptions. Runs as
// "ConfigManagerTh" on queue type 13; before that thread exists, waitForLog serves the
// queue on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ipcmessagequeue/MQPackage.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/QueueLoopStop.h"

class ConfigManager {
public:
    ConfigManager();
    ConfigManager(const ConfigManager &) = delete;
    ConfigManager &operator=(const ConfigManager &) = delete;

    // One eGet request to module 1 for node.
    void requestNode(const std::string &node);
    // One eGet for the seven subtrees of the program.
    void requestSections();
    // Serves queue type 13 until the log settings are applied, then logs "Log is ready".
    // "config.Trace" is asked for again every few seconds meanwhile.
    void waitForLog();
    // The body of "ConfigManagerTh": returns only after stop().
    void run();
    // Ends run() after the package in hand; from another thread.
    void stop();
    // One step of run: receive, handle, open the start-up gate once the main subtrees are
    // stored, ask for the next console subtree.
    void serveOne();
    // Blocks until a package of queue type 13 arrives; valid until the next receive, null
    // after a failed receive.
    const MQPackage *receive();
    // Handles one package of queue type 13.
    void processMessage(const MQPackage *package);

    bool consoleConfigReceived() const { return m_consoleConfigReceived; }

    // Milliseconds between re-sent start-up requests (tests shorten it).
    static void setRepeatPeriod(int ms);

private:
    using Step = std::function<void(const std::string &node, const char *param, const char *value)>;
    // Loads a frame into a client object and calls step for every entry in order; then
    // applies the trace settings when the frame holds them.
    void walkFrame(const uint8_t *payload, uint32_t length, const Step &step);
    void processResponse(const uint8_t *payload, uint32_t length);
    void processNotify(const uint8_t *payload, uint32_t length);
    void attach(const MQPackage *package);
    void detach(const MQPackage *package);
    // cmSet: one eSetAndSave with the package's items, in their order.
    void sendNewData(const MQPackage *package);
    void sendRequest(const std::string &node);

    MessageQueue m_queue{101};
    QueueLoopStop m_stop{mqConfigManager};
    bool m_consoleConfigReceived = false;
    bool m_gateOpened = false;
    bool m_sectionsAnswered = false;  // an answer with a main subtree other than config.Trace came
    int m_nextConsole = 1;
};
