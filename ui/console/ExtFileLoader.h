// Transfers one file to a module in numbered 4096-byte chunks with a window of 4: chunks
// ahead of the window's end go without waiting, the one at its end waits for the module's
// acknowledgement, and a module may ask for every chunk from an index again. Pictures use
// command group 3; the software update (group 1) derives from it. A transfer blocks its
// calling thread (never the receive thread); acknowledgements arrive in processPayload.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <string>

#include "console/ExtBaseCommand.h"

namespace ExtConsole {

class ExtBaseConsole;

class ExtFileLoader : public ExtBaseCommand {
    Q_OBJECT
public:
    enum Op : uint8_t { Start = 0, Chunk = 1, Status = 2, FlashFirmware = 3, FlashBootloader = 4 };
    static constexpr int kChunkSize = 4096;
    static constexpr int kWindow = 4;
    static constexpr int kMaxChunks = 65535;
    static constexpr int kUnansweredLimit = 4;
    static constexpr int kNameField = 32;
    static constexpr int kFlashAnswer = 33;

    // The console's current path for this transfer; empty means "no opinion".
    using PathCheck = std::function<QString(int consoleAddress)>;

    ExtFileLoader(ExtBaseConsole *console, ConsoleLine *line, uint8_t cmd = 3);

    // path is a device path (resolved under the run root). 0 when every chunk was
    // acknowledged, -1 otherwise (the reason is logged).
    int loadFile(const QString &path, const QByteArray &parameters, PathCheck check = nullptr);
    // The final command of a firmware (OP 3) or boot-loader (OP 4) load: the module's
    // result code, or -1 without a proper answer or with a name field over 32 bytes.
    int flashImage(const QByteArray &nameField, uint8_t op);

    // Chunks of size in the file, 0 when it cannot be opened (or is empty).
    static int chunkCount(int size, const QString &path);
    // Up to length bytes at offset; fewer at the end, none when it cannot be opened.
    static QByteArray readChunk(const QString &path, qint64 offset, int length);
    static QByteArray buildChunk(int index, const QByteArray &bytes);
    // Any thread. A pending request in 0 .. chunk count - 1 is taken (and cleared).
    int takeRetransmitRequest();
    void setRetransmitRequest(int index);
    // The status request (OP 2); true when answered. Only an answer to the pending request
    // is taken: a retransmitted request's second answer, arriving later, is old news.
    bool pollStatus();

    uint8_t cmd() const { return m_cmd; }

protected:
    void processPayload(const PacketHandle &tlv) override;

private:
    bool sendChunks(const QString &path);
    bool pathChanged(const QString &path, const char *format) const;
    PacketHandle request(uint8_t op, QByteArray value, int timeoutMs, int retries, ResponseHolder *holder) const;

    PathCheck m_check;
    ExtBaseConsole *const m_console;
    const uint8_t m_cmd;
    // Written by the receive thread, read by the transfer.
    std::atomic<int> m_count{0};
    std::atomic<int> m_lastAcknowledged{-1};
    std::atomic<int> m_retransmitRequest{-1};
    std::atomic<int> m_windowEnd{0};
    int m_unanswered = 0;
};

}  // namespace ExtConsole
