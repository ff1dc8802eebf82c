// One phone's device on this machine: a run root laid out with its shared databases and
// configuration tree, a sound device made of files (the microphone a raw file, the speaker a
// raw file that grows as the media engine plays), its own broker, configuration daemon and
// media engine. Further programs of the phone start in the same root through start().
#ifndef TESTING_SOUND_PHONE_H
#define TESTING_SOUND_PHONE_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/RunRoot.h"

namespace phone_test {

// Runs the database layout script for root; true when it succeeded.
bool layoutDatabases(const std::string &root);

// Writes an ALSA configuration (conf, for ALSA_CONFIG_PATH) whose default device is made of
// files: playback appends raw samples to speaker, capture reads the raw samples of mic and
// keeps what it recorded in captured.
void writeFileSoundDevice(const std::string &conf, const std::string &speaker, const std::string &mic,
                          const std::string &captured);

class SoundPhone {
public:
    explicit SoundPhone(const std::string &prefix = "phone-calls");
    virtual ~SoundPhone();
    SoundPhone(const SoundPhone &) = delete;
    SoundPhone &operator=(const SoundPhone &) = delete;

    // tree: the configuration daemon's tree; mic: the microphone's raw 16 kHz samples
    // (little-endian). Empty on success, else what failed.
    std::string start(const std::string &tree, const std::vector<uint8_t> &mic);
    // Before start(): the sound device's files go through the codec chip's stand-in as in a
    // run, the device's ends being pipes: the microphone file played in a loop into one, the
    // other recorded into the speaker file.
    void useChip() { m_chip = true; }
    // Starts the chip's stand-in "microphone" or "speaker" (again, after killProgram).
    std::string startChip(const std::string &direction);
    // The device without sound: databases, tree, broker and configuration daemon.
    std::string startDevice(const std::string &tree);
    // The network daemon reporting iface ready.
    std::string startNetworkDaemon(const std::string &iface = "lo");
    // Starts another program of the phone (argv[0] relative to the build folder) with its
    // output in /var/log/<name>.out; with ready, waits for its READY=1. Empty or what failed.
    std::string startProgram(const std::string &name, std::vector<std::string> argv, bool ready = false,
                             const std::vector<std::string> &extraEnv = {});
    // Kills a program started by startProgram with sig (SIGKILL leaves what it held as a crash
    // does) and forgets it, so it can be started again under the same name. False when no
    // program of that name runs.
    bool killProgram(const std::string &name, int sig);
    // Stops the programs, newest first.
    void stop();

    std::string path(const std::string &devicePath) const { return m_root.path(devicePath); }
    const std::string &root() const { return m_root.path(); }
    std::string speakerPath() const { return path("/alsa/speaker.raw"); }
    std::string brokerSocket(uint8_t module) const { return m_broker.socketPath(module); }
    pid_t mirthPid() const;
    // The media engine's output, and that of another program by name.
    std::string log() const { return output("mirth"); }
    std::string output(const std::string &name) const;
    bool waitLog(const std::string &line, int timeoutMs, size_t count = 1) const;

    // Samples in the speaker file so far, and all of them.
    size_t speakerSamples() const;
    std::vector<int16_t> speaker() const;
    // The environment of the phone's programs.
    std::vector<std::string> env() const;

private:
    struct Program {
        std::string name;
        ChildProcess process;
    };
    RunRoot m_root;
    BrokerProcess m_broker;
    std::vector<std::unique_ptr<Program>> m_programs;
    bool m_chip = false;
};

}  // namespace phone_test

#endif
