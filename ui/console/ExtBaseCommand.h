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
    // Packet sender: writes every due non-packable request as a frame of its own.
    void sendSegregateTLV();
    // Queue clock: one 10 ms tick.
    void queueTimerHandler();
    // Refuses new requests and releases every waiter.
    void clearPackageQueue();
    // Receive thread: processPayload, then answer matching.
    void handleIncoming(const PacketHandle &tlv);

    int consoleAddress() const { return m_address; }
    // Pending requests, for tests and traces.
    size_t pending() const;

protected:
    // Every incoming TLV of this group, answers included. Receive thread: must not wait for
    // the line.
    virtual void processPayload(const PacketHandle &tlv);

private:
    static void due(PacketHandle &entry);

    mutable std::mutex m_lock;
    std::map<uint8_t, PacketHandle> m_store;
    int32_t m_counter = 0;
    const int m_address;
    ConsoleLine *const m_line;
    bool m_terminated = false;
};

}  // namespace ExtConsole
