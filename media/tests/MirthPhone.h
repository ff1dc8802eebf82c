// One phone's media engine on this machine: a run root with its own broker, configuration
// daemon, shared databases and a sound device made of files (the microphone a raw file, the
// speaker a raw file that grows as the engine plays), Mirth itself, and the frame tool
// connected as the UI program to collect eRtpStatus. Used by the call tests and the call
// cost benchmark.
#pragma once

#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "calls_test_support.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"

namespace calls_test {

// The eRtpStatus frame as the frame tool prints it: "cmd=129 hex=" and the payload.
inline std::string rtpStatusLine(uint32_t callId, int status)
{
    char hex[64];
    std::snprintf(hex, sizeof hex, "cmd=129 hex=81%02x%02x%02x%02x%02x00000000000000", callId & 0xff,
                  (callId >> 8) & 0xff, (callId >> 16) & 0xff, callId >> 24, status);
    return hex;
}

class MirthPhone {
public:
    MirthPhone()
        : m_root("phone-calls", {"/var", "/var/run", "/var/log", "/var/lib", "/var/lib/databases", "/tmp", "/tmp/pid",
                                 "/etc", "/proc", "/alsa", "/usr", "/usr/sound", "/usr/sound/ringtones"}),
          m_broker(m_root.path())
    {
    }
    MirthPhone(const MirthPhone &) = delete;
    MirthPhone &operator=(const MirthPhone &) = delete;

    // tree: the configuration daemon's tree; mic: the microphone's raw 16 kHz samples
    // (little-endian). Empty on success, else what failed.
    std::string start(const std::string &tree, const std::vector<uint8_t> &mic)
    {
        if (!layoutDatabases(m_root.path()))
            return "database layout";
        phone_test::writeFile(path("/proc/audio"), "");
        phone_test::writeFile(path("/etc/phone.conf"), tree);
        std::ofstream(path("/alsa/mic.raw"), std::ios::binary)
            .write(reinterpret_cast<const char *>(mic.data()), static_cast<std::streamsize>(mic.size()));
        phone_test::writeFile(path("/alsa/asound.conf"),
                              std::string("<") + snd_config_topdir() + "/alsa.conf>\n" +
                                  "pcm.!sysdefault {\n  type asym\n"
                                  "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" +
                                  speakerPath() +
                                  "\" }\n"
                                  "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" +
                                  path("/alsa/captured.raw") + "\" infile \"" + path("/alsa/mic.raw") + "\" }\n}\n");

        if (!m_broker.start())
            return "broker";
        if (!m_configd.start({phone_test::buildPath("sim/configd/sim-configd"), path("/etc/phone.conf")},
                             path("/var/log/configd.out"), env()))
            return "configuration daemon";

        phone_test::NotifySocket ready(path("/tmp/notify.sock"));
        std::vector<std::string> mirthEnv = env();
        mirthEnv.push_back(ready.env());
        if (!m_mirth.start({phone_test::buildPath("media/mirth")}, path("/var/log/mirth.out"), mirthEnv))
            return "mirth";
        if (ready.receive(15000) != "READY=1")
            return "mirth not ready:\n" + m_mirth.output();

        if (!m_ui.start({phone_test::buildPath("sim/frametool/frametool"), "--as", "phone", "--follow", "--verbose"},
                        path("/var/log/ui.out"), env()) ||
            !m_ui.waitOutput("frametool: ready as", 8000))
            return "frame tool as the UI program:\n" + m_ui.output();
        return {};
    }

    std::string path(const std::string &devicePath) const { return m_root.path(devicePath); }
    std::string speakerPath() const { return path("/alsa/speaker.raw"); }
    const std::string &root() const { return m_root.path(); }
    pid_t mirthPid() const { return m_mirth.pid(); }
    std::string log() const { return m_mirth.output(); }
    std::string uiFrames() const { return m_ui.output(); }
    bool waitLog(const std::string &line, int timeoutMs, size_t count = 1) const
    {
        return m_mirth.waitOutput(line, timeoutMs, count);
    }
    bool waitRtpStatus(uint32_t callId, int status, int timeoutMs, size_t count = 1) const
    {
        return m_ui.waitOutput(rtpStatusLine(callId, status), timeoutMs, count);
    }

    // Sends frames to Mirth as the SIP program: each frame is "--cmd N" and its fields.
    bool sendAsVoip(const std::vector<std::string> &fields) const
    {
        std::vector<std::string> argv{phone_test::buildPath("sim/frametool/frametool"), "--as", "voip", "--to", "media"};
        argv.insert(argv.end(), fields.begin(), fields.end());
        phone_test::ChildProcess tool;
        return tool.start(argv, path("/var/log/frametool.out"), env()) && tool.exitCode(10000) == 0;
    }
    bool startRtp(uint32_t callId) const { return sendAsVoip({"--cmd", "127", "--str", std::to_string(callId)}); }
    bool stopRtp(uint32_t callId) const
    {
        return sendAsVoip({"--cmd", "128", "--fixed", "14:" + std::to_string(callId)});
    }

    // A listener as the SIP program; started before what it should catch.
    bool startVoipListener(phone_test::ChildProcess &listener, const std::string &waitCmd, int timeoutMs) const
    {
        return listener.start({phone_test::buildPath("sim/frametool/frametool"), "--as", "voip", "--wait-cmd", waitCmd,
                               "--timeout", std::to_string(timeoutMs), "--verbose"},
                              path("/var/log/voip-listener.out"), env()) &&
               listener.waitOutput("frametool: ready as", 8000);
    }

    std::string addCall(const CallRows &rows) const { return calls_test::addCall(m_root.path(), rows); }

    // Samples in the speaker file so far.
    size_t speakerSamples() const
    {
        struct stat st;
        return stat(speakerPath().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 2 : 0;
    }
    std::vector<int16_t> speaker() const
    {
        const std::string bytes = phone_test::readFile(speakerPath());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

    std::vector<std::string> env() const
    {
        return {"PHONE_ROOT=" + m_root.path(), "ALSA_CONFIG_PATH=" + path("/alsa/asound.conf")};
    }

private:
    phone_test::RunRoot m_root;
    phone_test::BrokerProcess m_broker;
    phone_test::ChildProcess m_configd;
    phone_test::ChildProcess m_mirth;
    phone_test::ChildProcess m_ui;
};

}  // namespace calls_test
