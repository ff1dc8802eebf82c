// One phone's media engine on this machine (the device of testing/SoundPhone.h) with the frame
// tool connected as the UI program to collect eRtpStatus. Used by the call tests and the call
// cost benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calls_test_support.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/SoundPhone.h"

namespace calls_test {

// The eRtpStatus frame as the frame tool prints it: "cmd=129 hex=" and the payload.
inline std::string rtpStatusLine(uint32_t callId, int status)
{
    char hex[64];
    std::snprintf(hex, sizeof hex, "cmd=129 hex=81%02x%02x%02x%02x%02x00000000000000", callId & 0xff,
                  (callId >> 8) & 0xff, (callId >> 16) & 0xff, callId >> 24, status);
    return hex;
}

class MirthPhone : public phone_test::SoundPhone {
public:
    // tree: the configuration daemon's tree; mic: the microphone's raw 16 kHz samples
    // (little-endian); uiFrames: frames the UI program sends first ("--to", "media", "--cmd",
    // ...). Empty on success, else what failed.
    std::string start(const std::string &tree, const std::vector<uint8_t> &mic,
                      const std::vector<std::string> &uiFrames = {})
    {
        std::string why = SoundPhone::start(tree, mic);
        if (!why.empty())
            return why;
        std::vector<std::string> argv{phone_test::buildPath("sim/frametool/frametool"), "--as", "phone"};
        argv.insert(argv.end(), uiFrames.begin(), uiFrames.end());
        argv.insert(argv.end(), {"--follow", "--verbose"});
        if (!m_ui.start(argv, path("/var/log/ui.out"), env()) ||
            !m_ui.waitOutput("frametool: ready as", 8000))
            return "frame tool as the UI program:\n" + m_ui.output();
        return {};
    }

    std::string uiFrames() const { return m_ui.output(); }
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

    std::string addCall(const CallRows &rows) const { return calls_test::addCall(root(), rows); }

    // Call id streaming between this engine's port and a far end's: its rows, the start and
    // the answer that the stream runs. Empty, or what failed.
    std::string startCallWith(uint32_t id, int port, int farPort) const
    {
        CallRows rows;
        rows.id = static_cast<int>(id);
        rows.localPort = port;
        rows.remotePort = farPort;
        std::string why = addCall(rows);
        if (!why.empty())
            return why;
        if (!startRtp(id) || !waitRtpStatus(id, 1, 8000))
            return "the stream did not start:\n" + uiFrames() + "\n" + log();
        return {};
    }

private:
    phone_test::ChildProcess m_ui;
};

}  // namespace calls_test
