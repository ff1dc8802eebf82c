// The request store of one command handler: numbers requests, keeps them until answered or
// given up, decides when each is due for (re)transmission on the 10 ms clock, hands due
// requests to the console's send cycle and matches answers by NUM. Handlers derive from it
// and react to every incoming TLV of their group in processPayload.
//
// Locks: the store lock may be held while the line lock is taken (sendSegregateTLV), never
// the other way round; it is never held while a caller waits for an answer.
#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <map>
#include <mutex>

#include "console/PacketHandle.h"

namespace ExtConsole {

class ConsoleLine;

class ExtBaseCommand : public QObject {
    Q_OBJECT
public:
    ExtBaseCommand(int consoleAddress, ConsoleLine *line);
    ~ExtBaseCommand() override;

    // Without a holder: stored under a new NUM, false at once. With one: blocks the calling
    // thread (never the receive thread) until answered (true) or given up (false). False
    // without storing once terminated.
    bool sendRequest(PacketHandle handle);
    // An answer to the module's own request: once, under the NUM it carries.
    void sendResponse(PacketHandle handle);
    void addPacketHandleToStore(PacketHandle handle, bool assignNumber);

    // Packet sender: appends the due packable requests (ascending NUM).
    void getMultiCommandTLV(QList<PacketHandle> &list);
    // Packet sender, once those are on the line: their waits count from now.
    void markWritten(const QList<PacketHandle> &list);
    // Packet sender: writes every due non-packable request as a frame of its own.
    void sendSegregateTLV();
    // One 10 ms tick.
    void queueTimerHandler();
    // Queue clock: the ticks that ended by now, in one step. A request written within them
    // is charged only the whole ticks since its write.
    void queueTimerHandler(int ticks, std::chrono::steady_clock::time_point now);
    // Refuses new requests and releases every waiter.
    void clearPackageQueue();
    // Receive thread: processPayload, then answer matching.
    void handleIncoming(const PacketHandle &tlv);

    int consoleAddress() const { return m_address; }
    // Pending requests, for tests and traces.
    size_t pending() const;

protected:
    // Whether a request with this NUM and OP still waits for its answer.
    bool isPending(uint8_t num, uint8_t op) const;
    // Every incoming TLV of this group, answers included. Receive thread: must not wait for
    // the line.
    virtual void processPayload(const PacketHandle &tlv);

private:
    static void due(PacketHandle &entry);
    void countTicks(int ticks, const std::chrono::steady_clock::time_point *now);

    mutable std::mutex m_lock;
    std::map<uint8_t, PacketHandle> m_store;
    int32_t m_counter = 0;
    const int m_address;
    ConsoleLine *const m_line;
    bool m_terminated = false;
};

}  // namespace ExtConsole
