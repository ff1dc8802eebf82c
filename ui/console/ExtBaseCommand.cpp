// The request store: numbering, retransmission clock, answer matching.
#include "console/ExtBaseCommand.h"

#include "console/ConsoleLine.h"
#include "console/ConsoleLog.h"
#include "console/Frame.h"

namespace {
// Keeps outgoing TLVs in a store keyed by a one-byte number until they are answered, replaced, out
// of tries or cleared. Adding an entry wakes the packet sender; due entries leave through
// getMultiCommandTLV() or sendSegregateTLV(), the timer counts their waits down in steps of 10 ms,
// and handleIncoming() removes the entry an answer matches. One mutex guards the store, and
// whichever path drops an entry also releases its holder, since sendRequest() may be blocked on
// it.
const char kLogSource[] = "console/ExtBaseCommand";
// Releases the waiter without setting answered, so sendRequest() returns false. The pointer is
// cleared because the holder belongs to the waiter, which may now go on.
void giveUp(ExtConsole::PacketHandle &entry)
{
    if (entry.holder)
        entry.holder->release();
    entry.holder = nullptr;
}
}  // namespace

namespace ExtConsole {

ExtBaseCommand::ExtBaseCommand(int consoleAddress, ConsoleLine *line) : m_address(consoleAddress), m_line(line) {}

ExtBaseCommand::~ExtBaseCommand()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto &entry : m_store)
        giveUp(entry.second);
    m_store.clear();
}

size_t ExtBaseCommand::pending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_store.size();
}

bool ExtBaseCommand::isPending(uint8_t num, uint8_t op) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_store.find(num);
    return it != m_store.end() && it->second.op == op;
}

bool ExtBaseCommand::sendRequest(PacketHandle handle)
{
    ResponseHolder *holder = handle.holder;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_terminated) {
            EXT_LOG(LOG_FLAG_WARNING, "%s(): [Console %d] terminate", "sendRequest", m_address);
            return false;
        }
    }
    // Armed before the entry is stored, because the answer can arrive before wait() is reached.
    if (holder)
        holder->arm();
    addPacketHandleToStore(std::move(handle), true);
    // Without a holder, false does not mean failure: the request is stored and will be sent, but
    // nobody waits for its answer.
    if (!holder)
        return false;
    holder->wait();
    return holder->answered;
}

void ExtBaseCommand::sendResponse(PacketHandle handle)
{
    // One transmission only, under the number the handle already carries.
    handle.retries = 1;
    addPacketHandleToStore(std::move(handle), false);
}

void ExtBaseCommand::addPacketHandleToStore(PacketHandle handle, bool assignNumber)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_terminated) {
            // Terminated between the check and the store: the waiter must not hang.
            giveUp(handle);
            return;
        }
        // Numbers wrap from 255 to 0; an entry still stored under the reused number is given up
        // below.
        if (assignNumber)
            handle.num = static_cast<uint8_t>(m_counter++ & 0xff);
        auto it = m_store.find(handle.num);
        if (it != m_store.end()) {
            giveUp(it->second);
            EXT_LOG(LOG_FLAG_ERROR, "%s: " CONSOLE_WORD " %d, replace TLV with NUM: %d, CMD: %d, OP %d",
                    "addPacketHandleToStore", m_address, handle.num, handle.cmd, handle.op);
            it->second = std::move(handle);
        } else {
            // Copied first, so the key does not depend on a handle being moved from in the same
            // call.
            const uint8_t num = handle.num;
            m_store.emplace(num, std::move(handle));
        }
    }
    // Called after the lock is dropped, so the woken sender can enter the store at once.
    if (m_line)
        m_line->wakeSender();
}

void ExtBaseCommand::due(PacketHandle &entry)
{
    // Uses up one try and starts the wait: a timeout of 500 becomes 50 ticks. Below 10 the wait is
    // 0, so an entry with tries left is due again immediately.
    entry.retries--;
    entry.wait = entry.timeout / 10;
    entry.written = std::chrono::steady_clock::now();
}

void ExtBaseCommand::getMultiCommandTLV(QList<PacketHandle> &list)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto &it : m_store) {
        PacketHandle &entry = it.second;
        // Due means a try left and no wait running. Entries that are not packable are left to
        // sendSegregateTLV().
        if (entry.retries <= 0 || entry.wait != 0 || !entry.packable)
            continue;
        PacketHandle copy = entry;
        // The copy is used outside the lock, where the waiter and its holder may already be gone.
        copy.holder = nullptr;
        list.append(copy);
        due(entry);
        EXT_LOG(LOG_FLAG_DEBUG, "%s: Send TLV to console %d, NUM: %d, CMD: 0x%x, OP 0x%x", "getMultiCommandTLV", m_address,
                entry.num, entry.cmd, entry.op);
    }
}

void ExtBaseCommand::markWritten(const QList<PacketHandle> &list)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const PacketHandle &sent : list) {
        auto it = m_store.find(sent.num);
        // The store may have changed since the list was taken: an answered entry is not found, and
        // the command comparison helps to skip another entry that took over the number.
        if (it != m_store.end() && it->second.cmd == sent.cmd && it->second.wait > 0)
            it->second.written = now;
    }
}

void ExtBaseCommand::sendSegregateTLV()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto &it : m_store) {
        PacketHandle &entry = it.second;
        if (entry.retries <= 0 || entry.wait != 0 || entry.packable)
            continue;
        QByteArray payload;
        payload.reserve(kTlvHeader + entry.value.size());
        payload.append(static_cast<char>(entry.num));
        payload.append(static_cast<char>(entry.cmd));
        payload.append(static_cast<char>(entry.op));
        payload.append(entry.value);
        due(entry);
        EXT_LOG(LOG_FLAG_DEBUG, "%s: Send TLV to console %d, NUM: %d, CMD: 0x%x, OP 0x%x", "sendSegregateTLV", m_address,
                entry.num, entry.cmd, entry.op);
        // The lock stays held during the write, so an answer cannot remove the entry before it is
        // stamped below. sendMessage() must therefore not call back into this store.
        if (m_line)
            m_line->sendMessage(m_address, payload);
        // The wait counts from the write: logging and a slow line may have held it up.
        entry.written = std::chrono::steady_clock::now();
    }
}

void ExtBaseCommand::queueTimerHandler()
{
    // Without a time, the tick counts in full.
    countTicks(1, nullptr);
}

void ExtBaseCommand::queueTimerHandler(int ticks, std::chrono::steady_clock::time_point now)
{
    countTicks(ticks, &now);
}

void ExtBaseCommand::countTicks(int ticks, const std::chrono::steady_clock::time_point *now)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_store.begin(); it != m_store.end();) {
            PacketHandle &entry = it->second;
            if (entry.wait > 0) {
                // A clock that fell behind must not spend the time before a write on it:
                // tries sent while it catches up would be given up at once.
                long long step = ticks;
                // Caps the step at the time since the write: 30 ticks at once count as 5 for an
                // entry written 50 ms ago.
                if (now)
                    step = std::min<long long>(
                        step, std::chrono::duration_cast<std::chrono::milliseconds>(*now - entry.written).count() / 10);
                // A write stamped later than now gives a negative difference, which would lengthen
                // the wait.
                step = std::max(0LL, step);
                // With a wait of 5 and no try left, a step of 5 ends the wait but keeps the entry
                // until the next call; a step of 6 has a tick to spare and gives it up now.
                const int counted = static_cast<int>(std::min<long long>(step, entry.wait));
                entry.wait -= counted;
                if (entry.wait == 0)
                    wake = true;
                // Without a transmission left, the tick after the wait gives it up.
                if (entry.wait > 0 || entry.retries > 0 || step == counted) {
                    ++it;
                    continue;
                }
            } else if (entry.retries > 0) {
                // Due but not yet taken by the sender: the clock leaves it alone, so a slow sender
                // costs it no try.
                ++it;
                continue;
            }
            giveUp(entry);
            // An entry with a timeout of 0 never waited for an answer, so its removal is no cause
            // for a warning.
            if (entry.timeout != 0)
                EXT_LOG(LOG_FLAG_WARNING, "%s: " CONSOLE_WORD " %d not responding NUM: %d, CMD: 0x%x, OP 0x%x",
                        "queueTimerHandler", m_address, entry.num, entry.cmd, entry.op);
            it = m_store.erase(it);
        }
    }
    if (wake && m_line)
        m_line->wakeSender();
}

void ExtBaseCommand::clearPackageQueue()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock together with the clearing, so a request that passed the check in
    // sendRequest() earlier is still turned away when it reaches the store.
    m_terminated = true;
    EXT_LOG(LOG_FLAG_DEBUG, "%s(): [Console %d] Package queue size: %d", "clearPackageQueue", m_address,
            static_cast<int>(m_store.size()));
    for (auto &it : m_store) {
        giveUp(it.second);
        EXT_LOG(LOG_FLAG_WARNING, "%s: " CONSOLE_WORD " %d not responding NUM: %d, CMD: 0x%x, OP 0x%x", "clearPackageQueue",
                m_address, it.second.num, it.second.cmd, it.second.op);
    }
    m_store.clear();
}

void ExtBaseCommand::handleIncoming(const PacketHandle &tlv)
{
    // The handler sees the TLV before its waiter wakes, so the waiter finds what the answer
    // changed (a file transfer's acknowledgement) already in place.
    processPayload(tlv);
    // The handler above ran without the lock, so it may itself send; the lock is needed only for
    // the matching.
    if (tlv.op & kResponse) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_store.find(tlv.num);
        // A late or repeated answer finds no entry and wakes nobody, though the handler has seen
        // it.
        if (it != m_store.end()) {
            if (ResponseHolder *holder = it->second.holder) {
                // Filled before release(), because the waiter reads the holder as soon as it
                // wakes.
                holder->value = tlv.value;
                holder->cmd = tlv.cmd;
                holder->num = tlv.num;
                holder->op = tlv.op;
                holder->answered = true;
                holder->release();
            }
            // Removing the entry also ends its retransmissions.
            m_store.erase(it);
        }
    }
}

void ExtBaseCommand::processPayload(const PacketHandle &) {}

}  // namespace ExtConsole
