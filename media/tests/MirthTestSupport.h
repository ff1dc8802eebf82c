// Mirth test support: a back-end that drives the real codec chip file and records every
// other operation, the run root's /proc/audio, and the program's log lines.
#pragma once

#include <string>
#include <vector>

#include <phone/sundry.h>

#include "Audio.h"
#include "ChipOnlyLevel.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace mirth_test {

// Chip operations reach /proc/audio as in the program; the media operations are recorded
// as text ("startSidetone", "forCall ec-off=0", ...) instead of being refused.
class RecordingLevel : public Mirth::ChipOnlyLevel {
public:
    explicit RecordingLevel(std::vector<std::string> *events) : m_events(events) {}

    int init() override { return note("init"); }
    void startSidetone() override { note("startSidetone"); }
    void stopSidetone() override
    {
        note("stopSidetone");
        ChipOnlyLevel::stopSidetone();
    }
    int openSoundDevice() override { return note("openSoundDevice"); }
    int startStream(int slot) override { return note("startStream " + std::to_string(slot)); }
    int stopStream(int slot) override { return note("stopStream " + std::to_string(slot)); }
    int playTone(const Mirth::ToneEntry &e) override { return note("playTone " + std::to_string(e.tone)); }
    int playFile(const char *name) override { return note(std::string("playFile ") + name); }
    int playDigit(char digit, int ms) override { return note("playDigit " + std::string(1, digit) + " " + std::to_string(ms)); }
    int stopTone() override { return note("stopTone"); }
    int stopDigit() override { return note("stopDigit"); }
    void setEchoCanceller(bool enabled) override
    {
        note(std::string("setEchoCanceller ") + (enabled ? "1" : "0"));
        ChipOnlyLevel::setEchoCanceller(enabled);
    }
    void connectSoundDeviceForCall(bool ecOff) override { note(std::string("forCall ec-off=") + (ecOff ? "1" : "0")); }
    void connectSoundDeviceForStandby() override { note("forStandby"); }
    void zonmar_aec_set_param(uint8_t value) override { note("aec " + std::to_string(value)); }
    void zonmar_aec_set_vol_change() override { note("aecVolChange"); }
    void setMediaLogLevel(int level) override { note("mediaLogLevel " + std::to_string(level)); }

private:
    int note(const std::string &event)
    {
        m_events->push_back(event);
        return 0;
    }
    std::vector<std::string> *m_events;
};

// The chip's command file in the run root, read back in pieces.
class ProcAudio {
public:
    ProcAudio()
    {
        phone_test::RunRoot::shared().make("/proc");
        phone_test::writeFile(path(), "");
    }
    static std::string path() { return phone_test::rootPath("/proc/audio"); }
    // Everything written since the last call.
    std::string take()
    {
        std::string all = phone_test::readFile(path());
        std::string fresh = all.substr(m_seen);
        m_seen = all.size();
        return fresh;
    }

private:
    size_t m_seen = 0;
};

// The process's log lines, written to a file of the run root's /var/log.
class LogCapture {
public:
    LogCapture()
    {
        phone_test::RunRoot::shared();
        logSetOutput(1, "mirth-test.log");
        logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
        m_seen = phone_test::readFile(file()).size();
    }
    static std::string file() { return phone_test::rootPath("/var/log/mirth-test.log"); }
    std::string take()
    {
        std::string all = phone_test::readFile(file());
        std::string fresh = all.substr(m_seen);
        m_seen = all.size();
        return fresh;
    }

private:
    size_t m_seen = 0;
};

}  // namespace mirth_test
