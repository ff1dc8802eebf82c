// One phone's device: run root, file-backed sound device, broker, configuration daemon,
// media engine and whatever else a test starts in the same root.
#include "testing/SoundPhone.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/Tone.h"

namespace phone_test {

// The script's output goes to var/log under root, so the directory tree must be there first. A
// script that fails or outlasts 30 seconds gives false.
bool layoutDatabases(const std::string &root)
{
    ChildProcess layout;
    return layout.start({"sh", phone_test::sourcePath("sim/db/layout.sh"), root},
                        root + "/var/log/db-layout.out") &&
           layout.exitCode(30000) == 0;
}

// Replaces the sysdefault device on top of the system's ALSA configuration. Both directions have
// the null device as slave: playback is written to speaker, while capture delivers what it reads
// from mic and keeps a copy in captured.
void writeFileSoundDevice(const std::string &conf, const std::string &speaker, const std::string &mic,
                          const std::string &captured)
{
    writeFile(conf, std::string("<") + snd_config_topdir() + "/alsa.conf>\n" +
                        "pcm.!sysdefault {\n  type asym\n"
                        "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" +
                        speaker +
                        "\" }\n"
                        "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" + captured +
                        "\" infile \"" + mic + "\" }\n}\n");
}

// Parents come before their children in the list, because the run root makes each entry with a
// single mkdir. The broker is given the root's path, so the root must be built first.
SoundPhone::SoundPhone(const std::string &prefix)
    : m_root(prefix, {"/var", "/var/run", "/var/log", "/var/lib", "/var/lib/databases", "/tmp", "/tmp/pid", "/etc",
                      "/etc/config", "/proc", "/alsa", "/usr", "/usr/sound", "/usr/sound/ringtones", "/mnt",
                      "/mnt/nand"}),
      m_broker(m_root.path())
{
}

SoundPhone::~SoundPhone()
{
    // Runs before the members are destroyed, so the programs are stopped while their directory
    // tree still exists.
    stop();
}

// Returns an empty string on success, otherwise what failed. The configuration is written and the
// broker started before the daemon that gets that file as its argument.
std::string SoundPhone::startDevice(const std::string &tree)
{
    if (!layoutDatabases(m_root.path()))
        return "database layout";
    writeFile(path("/etc/phone.conf"), tree);
    if (!m_broker.start())
        return "broker";
    return startProgram("configd", {"sim/configd/sim-configd", path("/etc/phone.conf")});
}

std::string SoundPhone::startNetworkDaemon(const std::string &iface)
{
    std::string why = startProgram("netd", {"sim/netd/sim-netd", "--iface", iface});
    if (!why.empty())
        return why;
    // A started process is not yet a working one, so this waits up to 5 seconds for the line it
    // prints.
    return waitFor([&] { return output("netd").find("started:") != std::string::npos; }, 5000) ? ""
                                                                                              : "network daemon";
}

// Lays out the audio files and the ALSA configuration before any program runs, then starts the
// device, the chip programs if wanted, and mirth. Stops at the first failure and returns its
// reason; programs already started keep running until stop().
std::string SoundPhone::start(const std::string &tree, const std::vector<uint8_t> &mic)
{
    writeFile(path("/proc/audio"), "");
    std::ofstream(path("/alsa/mic.raw"), std::ios::binary)
        .write(reinterpret_cast<const char *>(mic.data()), static_cast<std::streamsize>(mic.size()));
    // With the chip, ALSA is given FIFOs and the chip programs get both ends: mic.raw with
    // mic.fifo, and speaker.fifo with the speaker file. Without it, ALSA uses the raw files
    // directly.
    if (m_chip) {
        mkfifo(path("/alsa/mic.fifo").c_str(), 0600);
        mkfifo(path("/alsa/speaker.fifo").c_str(), 0600);
        writeFileSoundDevice(path("/alsa/asound.conf"), path("/alsa/speaker.fifo"), path("/alsa/mic.fifo"),
                             path("/alsa/captured.raw"));
    } else {
        writeFileSoundDevice(path("/alsa/asound.conf"), speakerPath(), path("/alsa/mic.raw"),
                             path("/alsa/captured.raw"));
    }
    std::string why = startDevice(tree);
    if (!why.empty())
        return why;
    // If the microphone fails, the speaker is not started and why keeps the first reason.
    if (m_chip && (!(why = startChip("microphone")).empty() || !(why = startChip("speaker")).empty()))
        return why;
    return startProgram("mirth", {"media/mirth"}, true);
}

// The direction is also the program's name, so output() and killProgram() find it under
// "microphone" or "speaker".
std::string SoundPhone::startChip(const std::string &direction)
{
    if (direction == "microphone")
        return startProgram(direction, {"sim/sound/sim-chip", direction, path("/proc/audio"), path("/alsa/mic.raw"),
                                        path("/alsa/mic.fifo")});
    return startProgram(direction, {"sim/sound/sim-chip", direction, path("/proc/audio"), path("/alsa/speaker.fifo"),
                                    speakerPath(), "64000000"});
}

// Returns an empty string on success. The program path in argv[0] is relative to the build tree,
// and with ready set the call also waits up to 15 seconds for the program's READY=1.
std::string SoundPhone::startProgram(const std::string &name, std::vector<std::string> argv, bool ready,
                                     const std::vector<std::string> &extraEnv)
{
    argv[0] = buildPath(argv[0]);
    std::vector<std::string> programEnv = env();
    programEnv.insert(programEnv.end(), extraEnv.begin(), extraEnv.end());
    std::unique_ptr<NotifySocket> notify;
    if (ready) {
        // Made before the process starts, so the socket is there for the earliest message, and
        // named after the program so that two programs do not share one.
        notify = std::make_unique<NotifySocket>(path("/tmp/notify-" + name + ".sock"));
        programEnv.push_back(notify->env());
    }
    // Listed before it is started, so output() can still find a program that failed. The list
    // holds pointers, so p stays valid when the list grows.
    m_programs.push_back(std::make_unique<Program>());
    Program &p = *m_programs.back();
    p.name = name;
    if (!p.process.start(argv, path("/var/log/" + name + ".out"), programEnv))
        return name;
    if (notify && notify->receive(15000) != "READY=1")
        return name + " not ready:\n" + p.process.output();
    return {};
}

void SoundPhone::stop()
{
    // Last started, first stopped; the broker goes after all the programs.
    while (!m_programs.empty()) {
        m_programs.back()->process.stop();
        m_programs.pop_back();
    }
    m_broker.stop();
}

bool SoundPhone::killProgram(const std::string &name, int sig)
{
    for (auto it = m_programs.begin(); it != m_programs.end(); ++it) {
        if ((*it)->name == name) {
            (*it)->process.kill(sig);
            // Once erased, the program's output can no longer be read through output(), and the
            // name is free for a new start.
            m_programs.erase(it);
            return true;
        }
    }
    return false;
}

// A process that ended by itself is still listed here until stop() or killProgram() removes it; -1
// means there is no entry.
pid_t SoundPhone::mirthPid() const
{
    for (const auto &p : m_programs)
        if (p->name == "mirth")
            return p->process.pid();
    return -1;
}

// An unknown name and a program that has printed nothing both give an empty string.
std::string SoundPhone::output(const std::string &name) const
{
    for (const auto &p : m_programs)
        if (p->name == name)
            return p->process.output();
    return {};
}

// Looks only at mirth's output, and returns false at once when mirth is not listed.
bool SoundPhone::waitLog(const std::string &line, int timeoutMs, size_t count) const
{
    for (const auto &p : m_programs)
        if (p->name == "mirth")
            return p->process.waitOutput(line, timeoutMs, count);
    return false;
}

size_t SoundPhone::speakerSamples() const
{
    return rawSampleCount(speakerPath());
}

std::vector<int16_t> SoundPhone::speaker() const
{
    return readRawSamples(speakerPath());
}

// Both variables point into this phone's own root, which keeps two phones in one test apart.
std::vector<std::string> SoundPhone::env() const
{
    return {"PHONE_ROOT=" + m_root.path(), "ALSA_CONFIG_PATH=" + path("/alsa/asound.conf")};
}

}  // namespace phone_test
