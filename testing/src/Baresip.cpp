// baresip with bounded waits: its control socket speaks netstrings of JSON.
#include "testing/Baresip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// "type":"X" and the like, as baresip writes its JSON (no blanks).
bool hasField(const std::string &json, const std::string &name, const std::string &value)
{
    return json.find("\"" + name + "\":" + value) != std::string::npos;
}

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

Baresip::~Baresip()
{
    stop();
}

bool Baresip::startSpeaker(const std::string &fifo)
{
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return false;
    // Open before baresip, which opens its end for writing and would wait for a reader.
    m_speaker = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_speaker < 0)
        return false;
    // A pipe holds 64 KiB (4 s of 8 kHz audio) by default: a small one keeps what is read
    // within a quarter of a second of what baresip plays.
    fcntl(m_speaker, F_SETPIPE_SZ, 4096);
    m_speakerRunning = true;
    m_speakerThread = std::thread([this] {
        // The sound card's clock: one 20 ms period taken every 20 ms, so that baresip's player
        // blocks on the full pipe as it would on a device.
        const size_t period = kSpeakerRate / 50 * sizeof(int16_t);
        auto tick = Clock::now();
        std::vector<char> buf(period);
        size_t partial = 0;
        while (m_speakerRunning) {
            tick += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(tick);
            const ssize_t n = read(m_speaker, buf.data() + partial, period - partial);
            if (n <= 0)
                continue;
            const size_t have = partial + static_cast<size_t>(n);
            std::lock_guard<std::mutex> lock(m_speakerMutex);
            for (size_t i = 0; i + 1 < have; i += 2)
                m_played.push_back(static_cast<int16_t>(static_cast<uint8_t>(buf[i]) | static_cast<uint8_t>(buf[i + 1]) << 8));
            partial = have & 1;
            if (partial)
                buf[0] = buf[have - 1];
        }
    });
    return true;
}

bool Baresip::start(const std::string &dir, const std::string &aor, const std::string &password, int toneHz,
                    int calls)
{
    m_dir = dir;
    mkdir(dir.c_str(), 0700);
    if (!startSpeaker(dir + "/speaker.fifo"))
        return false;
    // Its speaker: ALSA's file plugin in front of the null device writes what is played into
    // the pipe, which the speaker thread drains in real time.
    writeFile(dir + "/.asoundrc", "pcm.heard {\n"
                                  "  type file\n"
                                  "  slave.pcm \"null\"\n"
                                  "  file \"" + dir + "/speaker.fifo\"\n"
                                  "  format \"raw\"\n"
                                  "}\n");
    // baresip listens for TLS on the port after its SIP port.
    const int sip = freeUdpTcpPortAndNextTcp();
    const int rtp = freeUdpPortPairs(calls);
    const int control = freeTcpPort();
    if (sip < 0 || rtp < 0 || control < 0)
        return false;
    // ausine makes 48 kHz stereo only. The address, not "lo", binds the SIP stack to loopback.
    // The ring tone goes to a bridge device nothing reads. The speaker is not recorded with
    // sndfile: baresip stops feeding that recording when a re-INVITE restarts its audio.
    writeFile(dir + "/config", "poll_method epoll\n"
                               "sip_listen 127.0.0.1:" + std::to_string(sip) + "\n"
                               "net_interface 127.0.0.1\n"
                               "rtp_ports " + std::to_string(rtp) + "-" + std::to_string(rtp + 2 * calls - 1) + "\n"
                               "audio_player alsa,heard\n"
                               "auplay_srate " + std::to_string(kSpeakerRate) + "\n"
                               "auplay_channels 1\n"
                               "audio_alert aubridge,speaker\n"
                               "audio_source ausine," + std::to_string(toneHz) + "\n"
                               "ausrc_srate 48000\n"
                               "ausrc_channels 2\n"
                               "module_path /usr/lib/baresip/modules\n"
                               "module g711.so\n"
                               "module ausine.so\n"
                               "module aubridge.so\n"
                               "module alsa.so\n"
                               "module_app account.so\n"
                               "module_app menu.so\n"
                               "module_app ctrl_tcp.so\n"
                               "ctrl_tcp_listen 127.0.0.1:" + std::to_string(control) + "\n");
    writeFile(dir + "/accounts", "<" + aor + ">;auth_pass=" + password + ";regint=600;answermode=manual\n");
    writeFile(dir + "/contacts", "");
    if (!m_process.start({"baresip", "-f", dir}, dir + "/baresip.log", {"HOME=" + dir}))
        return false;
    if (!waitFor([&] { return (m_control = connectTo(control)) >= 0 || !m_process.running(); }, 30000, 20))
        return false;
    return m_control >= 0;
}

void Baresip::stop()
{
    if (m_control >= 0) {
        close(m_control);
        m_control = -1;
    }
    m_process.stop();
    m_speakerRunning = false;
    if (m_speakerThread.joinable())
        m_speakerThread.join();
    if (m_speaker >= 0) {
        close(m_speaker);
        m_speaker = -1;
    }
}

std::vector<int16_t> Baresip::played() const
{
    std::lock_guard<std::mutex> lock(m_speakerMutex);
    return m_played;
}

std::vector<int16_t> Baresip::hear(int ms) const
{
    const size_t from = played().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::vector<int16_t> all = played();
    return std::vector<int16_t>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

bool Baresip::readMessages(int timeoutMs)
{
    pollfd p{m_control, POLLIN, 0};
    if (m_control < 0 || pollFor(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[8192];
    const ssize_t n = recv(m_control, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    m_input.append(buf, static_cast<size_t>(n));
    for (;;) {
        const size_t colon = m_input.find(':');
        if (colon == std::string::npos)
            break;
        const size_t length = std::stoul(m_input.substr(0, colon));
        if (m_input.size() < colon + 1 + length + 1)
            break;
        const std::string json = m_input.substr(colon + 1, length);
        m_input.erase(0, colon + 1 + length + 1);
        (hasField(json, "event", "true") ? m_events : m_responses).push_back(json);
    }
    return true;
}

bool Baresip::command(const std::string &name, const std::string &params, int timeoutMs, std::string *answer)
{
    if (m_control < 0)
        return false;
    const std::string token = quoted("t" + std::to_string(++m_token));
    const std::string json = "{\"command\":" + quoted(name) + ",\"params\":" + quoted(params) + ",\"token\":" + token + "}";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    if (send(m_control, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = m_responses.begin(); it != m_responses.end(); ++it)
            if (hasField(*it, "token", token)) {
                const bool ok = hasField(*it, "ok", "true");
                if (answer)
                    *answer = *it;
                m_responses.erase(it);
                return ok;
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !readMessages(static_cast<int>(left)))
            return false;
    }
}

bool Baresip::waitEvent(const std::string &type, int timeoutMs, std::string *event)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = m_events.begin(); it != m_events.end(); ++it)
            if (hasField(*it, "type", quoted(type))) {
                if (event)
                    *event = *it;
                m_events.erase(it);
                return true;
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !readMessages(static_cast<int>(left)))
            return false;
    }
}

bool Baresip::waitRegistered(int timeoutMs)
{
    std::string table;
    if (!command("reginfo", "", timeoutMs, &table))
        return false;
    // A registered account shows a green "OK" there; events from here on are all caught.
    return table.find("[32mOK") != std::string::npos || waitEvent("REGISTER_OK", timeoutMs);
}

}  // namespace phone_test
