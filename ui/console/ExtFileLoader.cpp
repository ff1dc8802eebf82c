// Windowed file transfer to one module.
#include "console/ExtFileLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtEndian>

#include <phone/run_root.h>

#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/Frame.h"

namespace {
// Sends a file by announcing its chunk count and then walking the chunk indexes until the last one
// is acknowledged. loadFile resets the transfer state and sendChunks loops in the calling thread,
// while processPayload stores acknowledgements, the window's end and retransmit requests in
// atomics that the loop reads. Because that state belongs to the object, one object can carry only
// one transfer at a time. flashImage is a separate step for a caller whose loadFile returned 0.
const char kLogSource[] = "console/ExtFileLoader";
const int kRequestTimeoutMs = 500;
const int kLastChunkTimeoutMs = 15000;
const int kFlashTimeoutMs = 15000;
const int kAckSize = 3;

std::string devicePath(const QString &path)
{
    return phone_path(path.toStdString());
}
}  // namespace

namespace ExtConsole {

ExtFileLoader::ExtFileLoader(ExtBaseConsole *console, ConsoleLine *line, uint8_t cmd)
    : ExtBaseCommand(console->address(), line), m_console(console), m_cmd(cmd)
{
}

PacketHandle ExtFileLoader::request(uint8_t op, QByteArray value, int timeoutMs, int retries, ResponseHolder *holder) const
{
    PacketHandle h;
    h.cmd = m_cmd;
    h.op = op;
    h.value = std::move(value);
    h.timeout = timeoutMs;
    h.retries = retries;
    h.holder = holder;
    h.packable = false;
    return h;
}

int ExtFileLoader::chunkCount(int size, const QString &path)
{
    struct stat st;
    if (size <= 0 || stat(devicePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Rounds up, so 4097 bytes in chunks of 4096 give 2. The result stops at 65536, one more than
    // a transfer may have, which lets loadFile refuse the file without an int overflow.
    const long long chunks = (static_cast<long long>(st.st_size) + size - 1) / size;
    return chunks > kMaxChunks + 1 ? kMaxChunks + 1 : static_cast<int>(chunks);
}

QByteArray ExtFileLoader::readChunk(const QString &path, qint64 offset, int length)
{
    const int fd = open(devicePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    int got = 0;
    // pread may return less than asked, so reading goes on until the length is reached or nothing
    // more comes; the last chunk of a file is normally short.
    while (got < length) {
        const ssize_t n = pread(fd, bytes.data() + got, static_cast<size_t>(length - got), offset + got);
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    close(fd);
    bytes.truncate(got);
    return bytes;
}

QByteArray ExtFileLoader::buildChunk(int index, const QByteArray &bytes)
{
    QByteArray value;
    value.reserve(2 + bytes.size());
    // The index goes low byte first: chunk 300 (0x012c) starts with 2c 01.
    value.append(static_cast<char>(index & 0xff));
    value.append(static_cast<char>((index >> 8) & 0xff));
    value.append(bytes);
    return value;
}

int ExtFileLoader::takeRetransmitRequest()
{
    // The exchange reads and clears in one step, so a request stored by the receive thread
    // meanwhile is not lost. An index outside the file is cleared too, but reported as -1.
    const int index = m_retransmitRequest.exchange(-1);
    return index >= 0 && index < m_count.load() ? index : -1;
}

void ExtFileLoader::setRetransmitRequest(int index)
{
    m_retransmitRequest.store(index);
}

bool ExtFileLoader::pollStatus()
{
    ResponseHolder holder;
    return sendRequest(request(Status, QByteArray(), kRequestTimeoutMs, 3, &holder));
}

bool ExtFileLoader::pathChanged(const QString &path, const char *format) const
{
    if (!m_check)
        return false;
    const QString current = m_check(consoleAddress());
    if (current.isEmpty() || current == path)
        return false;
    // The format must take exactly two strings, the path being loaded and then the new one.
    EXT_LOG(LOG_FLAG_DEBUG, format, path.toUtf8().constData(), current.toUtf8().constData());
    return true;
}

int ExtFileLoader::loadFile(const QString &path, const QByteArray &parameters, PathCheck check)
{
    m_check = std::move(check);
    if (pathChanged(path, "Skipping the file %s load, new path: %s"))
        return -1;
    EXT_LOG(LOG_FLAG_INFO, "Device %d, load file %s", consoleAddress(), path.toUtf8().constData());
    const int count = chunkCount(kChunkSize, path);
    // The count travels in two bytes, hence the limit of 65535 chunks.
    if (count == 0 || count > kMaxChunks)
        return -1;
    m_count = count;

    QByteArray start;
    start.append(static_cast<char>(count & 0xff));
    start.append(static_cast<char>((count >> 8) & 0xff));
    start.append(static_cast<char>(kWindow));
    start.append(parameters);
    ResponseHolder holder;
    // An empty answer counts as acceptance, as the modules' firmware may rely on it.
    if (!sendRequest(request(Start, start, kRequestTimeoutMs, 3, &holder)) ||
        (!holder.value.isEmpty() && holder.value.at(0) != 0))
        return -1;

    // Must be reset before the first chunk: an index left from an earlier transfer would make new
    // chunks look delivered. With 10 chunks the window first ends at 3, so 0 to 2 go unanswered
    // and 3 waits; a single chunk gives 0 and waits at once.
    m_lastAcknowledged = -1;
    m_retransmitRequest = -1;
    m_windowEnd = std::min(count, kWindow) - 1;
    m_unanswered = 0;
    return sendChunks(path) ? 0 : -1;
}

bool ExtFileLoader::sendChunks(const QString &path)
{
    const int count = m_count.load();
    int i = 0;
    for (;;) {
        if (pathChanged(path, "Stopping file load %s, path to file was changed: %s"))
            return false;
        if (m_unanswered > kUnansweredLimit) {
            EXT_LOG(LOG_FLAG_WARNING, "Send fail. Reached unanswered messages limit");
            return false;
        }
        // The chunk is read from the file each time, so going back to an earlier index needs no
        // buffer of sent data.
        const QByteArray chunk = buildChunk(i, readChunk(path, static_cast<qint64>(i) * kChunkSize, kChunkSize));
        int next = i + 1;
        // The window's end never passes count - 1, so the last chunk always takes the waiting
        // branch, with its longer timeout.
        if (i < m_windowEnd.load()) {
            sendRequest(request(Chunk, chunk, 0, 1, nullptr));
        } else {
            ResponseHolder holder;
            // The return value is ignored, as the answer may also ask for a retransmission. Only
            // the acknowledged index counts, and it covers every chunk up to it.
            sendRequest(request(Chunk, chunk, i == count - 1 ? kLastChunkTimeoutMs : kRequestTimeoutMs, 1, &holder));
            bool delivered = m_lastAcknowledged.load() >= i;
            if (!delivered) {
                m_unanswered++;
                // A request already received saves the status poll; otherwise the poll gives the
                // module a chance to report where it stands.
                int retransmit = takeRetransmitRequest();
                if (retransmit < 0) {
                    if (!pollStatus()) {
                        EXT_LOG(LOG_FLAG_DEBUG, "Console not answered, load file failure");
                        return false;
                    }
                    retransmit = takeRetransmitRequest();
                }
                if (retransmit >= 0) {
                    next = retransmit;
                } else if (m_lastAcknowledged.load() < i) {
                    // Resumes behind the last acknowledged chunk: if 7 was waiting and only 5 is
                    // acknowledged, 6 goes next.
                    next = m_lastAcknowledged.load() + 1;
                } else if (m_lastAcknowledged.load() >= i || m_windowEnd.load() != i) {
                    delivered = true;
                } else {
                    EXT_LOG(LOG_FLAG_WARNING, "Unknown console state, load file failure");
                    return false;
                }
            } else {
                m_unanswered = 0;
            }
            if (delivered) {
                if (i == count - 1) {
                    EXT_LOG(LOG_FLAG_DEBUG, "Success data sent");
                    return true;
                }
                next = i + 1;
            }
        }
        i = next;
        if (i >= count) {
            EXT_LOG(LOG_FLAG_DEBUG, "Unknown state, load file failure");
            return false;
        }
    }
}

void ExtFileLoader::processPayload(const PacketHandle &tlv)
{
    if ((tlv.op != (Chunk | kResponse) && tlv.op != (Status | kResponse)) || tlv.value.size() != kAckSize)
        return;
    if (tlv.op == (Status | kResponse) && !isPending(tlv.num, Status))
        return;
    const uchar *v = reinterpret_cast<const uchar *>(tlv.value.constData());
    const int index = qFromLittleEndian<quint16>(v);
    // A nonzero third byte asks for the chunks from this index again; the acknowledged index and
    // the window stay as they are.
    if (v[2] != 0) {
        setRetransmitRequest(index);
        return;
    }
    m_lastAcknowledged = index;
    const int count = m_count.load();
    // Acknowledging 5 of 20 chunks moves the end to 9; acknowledging 17 would give 21 and is cut
    // to 19.
    m_windowEnd = index + kWindow < count ? index + kWindow : count - 1;
}

int ExtFileLoader::flashImage(const QByteArray &nameField, uint8_t op)
{
    if (nameField.size() > kNameField) {
        EXT_LOG(LOG_FLAG_WARNING, "Firmware update failure, filename length exceeded: %d", nameField.size());
        return -1;
    }
    QByteArray value = nameField;
    value.append(QByteArray(kNameField - value.size(), '\0'));
    // The last byte is forced to zero, so at most 31 bytes of the name survive.
    value[kNameField - 1] = '\0';
    ResponseHolder holder;
    if (!sendRequest(request(op, value, kFlashTimeoutMs, 3, &holder)) || holder.value.size() != kFlashAnswer)
        return -1;
    // The unsigned cast keeps result codes in 0 to 255, apart from the -1 of a failure.
    return static_cast<uint8_t>(holder.value[0]);
}

}  // namespace ExtConsole
