// The bus around the UI core in a test: the real broker, sim-configd serving the default
// tree plus the case's overrides, and reads of the in-process queue with a time limit.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <phone/config_object.h>

#include "ipcmessagequeue/MessageQueue.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"
#include "testing/SoundPhone.h"

namespace ui_test {

// The phone's default configuration tree followed by overrides (later lines win).
inline std::string configTree(const std::string &overrides)
{
    return phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")) + "\n" + overrides;
}

class ConfigDaemon {
public:
    // Writes the tree to the run root's /etc/phone.conf and starts sim-configd on it.
    bool start(const std::string &tree)
    {
        phone_test::writeFile(treeFile(), tree);
        return m_process.start({phone_test::buildPath("sim/configd/sim-configd"), treeFile()},
                               phone_test::rootPath("/var/log/configd.out")) &&
               m_process.waitOutput("configd: connected", 5000);
    }
    static std::string treeFile() { return phone_test::rootPath("/etc/phone.conf"); }
    std::string output() const { return m_process.output(); }
    bool waitOutput(const std::string &text, int timeoutMs, size_t count = 1) const
    {
        return m_process.waitOutput(text, timeoutMs, count);
    }
    // SIGSTOP holds its answers back until SIGCONT.
    void signal(int sig) { m_process.signal(sig); }

private:
    phone_test::ChildProcess m_process;
};

// A request of the configuration client sent as this process's module (libparley must be
// started): items are (node, param, value), param and value may be null. False when it
// could not be sent.
inline bool configRequest(int type, const std::vector<std::array<const char *, 3>> &items)
{
    config_object *obj = create_config_object(0);
    if (!obj)
        return false;
    obj->begin(obj, 1, type);
    for (const auto &it : items)
        obj->add(obj, it[0], it[1], it[2]);
    bool sent = obj->send(obj) == 0;
    free_config_object(obj);
    return sent;
}

// sim-netd (module 4) on the loopback interface; tests steer it through its control file
// (controlFile(): lines "down", "up", "link down" ...).
class NetworkDaemon {
public:
    bool start()
    {
        return m_process.start({phone_test::buildPath("sim/netd/sim-netd"), "--iface", "lo", "--control",
                                "/tmp/sim-netd.ctl"},
                               phone_test::rootPath("/var/log/netd.out")) &&
               m_process.waitOutput("started:", 5000);
    }
    static std::string controlFile() { return phone_test::rootPath("/tmp/sim-netd.ctl"); }
    std::string output() const { return m_process.output(); }

private:
    phone_test::ChildProcess m_process;
};

// The real media engine (module 7) on a sound device of files (the speaker /dev/null, the
// microphone /dev/zero) and a chip file /proc/audio; start() returns once it is ready.
// startWithSound() plays into speakerPath() instead and records the given microphone samples
// (raw 16 kHz, little-endian); it needs phone_testing_sound.
class MediaEngine {
public:
    bool start()
    {
        const std::string asound = phone_test::rootPath("/etc/asound.conf");
        phone_test::writeFile(asound, "</usr/share/alsa/alsa.conf>\npcm.!sysdefault {\n  type asym\n"
                                      "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"/dev/null\" }\n"
                                      "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"/dev/null\" "
                                      "infile \"/dev/zero\" }\n}\n");
        return launch(asound);
    }
    bool startWithSound(const std::vector<uint8_t> &mic)
    {
        phone_test::RunRoot::shared().make("/alsa");
        const std::string micFile = phone_test::rootPath("/alsa/mic.raw");
        phone_test::writeFile(micFile, std::string(mic.begin(), mic.end()));
        unlink(speakerPath().c_str());
        const std::string asound = phone_test::rootPath("/etc/asound.conf");
        phone_test::writeFileSoundDevice(asound, speakerPath(), micFile, phone_test::rootPath("/alsa/captured.raw"));
        return launch(asound);
    }
    static std::string speakerPath() { return phone_test::rootPath("/alsa/speaker.raw"); }
    std::string output() const { return m_process.output(); }
    bool waitOutput(const std::string &text, int timeoutMs, size_t count = 1) const
    {
        return m_process.waitOutput(text, timeoutMs, count);
    }

private:
    bool launch(const std::string &asound)
    {
        phone_test::RunRoot::shared().make("/proc");
        phone_test::writeFile(phone_test::rootPath("/proc/audio"), "");
        phone_test::NotifySocket notify(phone_test::rootPath("/tmp/notify-mirth"));
        return m_process.start({phone_test::buildPath("media/mirth")}, phone_test::rootPath("/var/log/mirth.out"),
                               {"ALSA_CONFIG_PATH=" + asound, notify.env()}) &&
               notify.receive(10000) == "READY=1";
    }

    phone_test::ChildProcess m_process;
};

// The next package of queueType within timeoutMs, as bytes.
inline std::optional<std::vector<uint8_t>> nextPackage(MessageQueue &queue, uint64_t queueType, int timeoutMs = 3000)
{
    bool got = phone_test::waitFor([&] { return queue.tryReceive(queueType) != 0; }, timeoutMs, 5);
    if (!got)
        return std::nullopt;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(queue.data());
    return std::vector<uint8_t>(bytes, bytes + queue.size());
}

inline const MQPackage *pkg(const std::vector<uint8_t> &bytes)
{
    return reinterpret_cast<const MQPackage *>(bytes.data());
}

inline std::vector<uint8_t> payloadOf(const std::vector<uint8_t> &bytes)
{
    return std::vector<uint8_t>(pkg(bytes)->payload, pkg(bytes)->payload + pkg(bytes)->length);
}

}  // namespace ui_test
