// baresip with bounded waits: its control socket speaks netstrings of JSON.
#include "testing/Baresip.h"

#include <arpa/inet.h>
#include <dirent.h>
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

uint32_t le32(const std::string &b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The first channel of a 16-bit WAV file that may still be growing (its sizes not yet written).
std::vector<int16_t> wavSamples(const std::string &bytes, int *rate)
{
    std::vector<int16_t> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return out;
    int channels = 1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        if (id == "fmt " && at + 16 <= bytes.size()) {
            channels = std::max(1, static_cast<int>(static_cast<uint8_t>(bytes[at + 10])));
            *rate = static_cast<int>(le32(bytes, at + 12));
        } else if (id == "data") {
            const size_t frame = 2 * static_cast<size_t>(channels);
            for (size_t p = at + 8; p + frame <= bytes.size(); p += frame)
                out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[p]) | static_cast<uint8_t>(bytes[p + 1]) << 8));
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

}  // namespace

Baresip::~Baresip()
{
    stop();
}

bool Baresip::start(const std::string &dir, const std::string &aor, const std::string &password, int toneHz)
{
    m_dir = dir;
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/received").c_str(), 0700);
    const int sip = freeUdpTcpPort();
    const int rtp = freeUdpPortPair();
    const int control = freeTcpPort();
    if (sip < 0 || rtp < 0 || control < 0)
        return false;
    // ausine makes 48 kHz stereo only. The address, not "lo", binds the SIP stack to loopback.
    // The speaker is a bridge device nothing reads: ALSA's null device has no clock, and its
    // player thread spun a whole core for the length of every call.
    writeFile(dir + "/config", "poll_method epoll\n"
                               "sip_listen 127.0.0.1:" + std::to_string(sip) + "\n"
                               "net_interface 127.0.0.1\n"
                               "rtp_ports " + std::to_string(rtp) + "-" + std::to_string(rtp + 1) + "\n"
                               "audio_player aubridge,speaker\n"
                               "audio_alert aubridge,speaker\n"
                               "audio_source ausine," + std::to_string(toneHz) + "\n"
                               "ausrc_srate 48000\n"
                               "ausrc_channels 2\n"
                               "module_path /usr/lib/baresip/modules\n"
                               "module g711.so\n"
                               "module ausine.so\n"
                               "module aubridge.so\n"
                               "module sndfile.so\n"
                               "snd_path " + dir + "/received\n"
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
}

bool Baresip::readMessages(int timeoutMs)
{
    pollfd p{m_control, POLLIN, 0};
    if (m_control < 0 || poll(&p, 1, timeoutMs) <= 0)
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

std::vector<int16_t> Baresip::received(int *rate) const
{
    // Files are named after the second their call's audio began: the greatest is the newest.
    std::string newest;
    if (DIR *d = opendir((m_dir + "/received").c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0 && name > newest)
                newest = name;
        }
        closedir(d);
    }
    *rate = 0;
    return newest.empty() ? std::vector<int16_t>() : wavSamples(readFile(m_dir + "/received/" + newest), rate);
}

std::vector<int16_t> Baresip::listen(int ms, int *rate) const
{
    const size_t from = received(rate).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::vector<int16_t> all = received(rate);
    return from < all.size() ? std::vector<int16_t>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<int16_t>();
}

}  // namespace phone_test
