// Codec chip commands: "<register> <path or gain register> <value>" lines to /proc/audio.
#include "NAU8824.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <phone/run_root.h>

#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Translates device and volume-setting numbers into the codec driver's own numbers and sends them
// as text commands. The public operations check the index, look up a path or register in the
// tables and pass the numbers to write(), which formats one line and opens, writes and closes the
// driver file each time. Failures are logged and not returned, so callers cannot react to them.
const char kLogSource[] = "NAU8824";
const char kProcAudio[] = "/proc/audio";

// These three are the first number of a line and choose the command; a path or register and a
// value follow.
const int kPathSwitch = 21;
const int kSpeakerVolume = 1;
const int kMicGain = 2;

// Index: device 0 Handset, 1 Handsfree, 2 Headset.
const int kSpeakerPath[] = {1, 2, 3};
const int kMicPath[] = {5, 4, 6};
// The order differs from the device order: Headset is device 2 and uses register 2, but Handsfree,
// device 1, uses register 3.
const int kMicGainRegister[] = {1, 3, 2};
// Index: volume setting 0 Ringtone .. 4 Headset.
const int kVolumeRegister[] = {4, 5, 1, 2, 3};

bool notSet(int value)
{
    // 255 is what -1 becomes when stored in an unsigned byte.
    return value == -1 || value == 255;
}

bool validDevice(int device)
{
    return device >= 0 && device <= 2;
}
}  // namespace

NAU8824 *NAU8824::getInstance()
{
    static NAU8824 *instance = new NAU8824();
    return instance;
}

void NAU8824::init()
{
    m_initialized = true;
}

void NAU8824::setSpeakerState(int device, int on)
{
    // Comes before validDevice, which would otherwise log a warning for a device that is merely
    // not set.
    if (notSet(device))
        return;
    if (!validDevice(device)) {
        SLOG_WARNING("Unknown speaker device %d", device);
        return;
    }
    // Handsfree on, (1, 1), becomes "21 2 1". Any on value other than 1 switches the path off.
    write({kPathSwitch, kSpeakerPath[device], on == 1 ? 1 : 0});
}

void NAU8824::setSpeakerVolume(int setting, int level)
{
    if (notSet(setting)) {
        SLOG_WARNING("Try to set not inited volume level\n");
        return;
    }
    if (setting < 0 || setting > 4) {
        SLOG_WARNING("Bad speaker volume setting %d", setting);
        return;
    }
    // Ringtone at level 5, (0, 5), becomes "1 4 5".
    write({kSpeakerVolume, kVolumeRegister[setting], level});
}

void NAU8824::setMicState(int device, int on)
{
    if (notSet(device))
        return;
    if (!validDevice(device)) {
        SLOG_WARNING("Bad microphone device id %d", device);
        return;
    }
    write({kPathSwitch, kMicPath[device], on == 1 ? 1 : 0});
}

void NAU8824::setMicGain(int device, int gainDb)
{
    if (notSet(device))
        return;
    if (!validDevice(device)) {
        SLOG_WARNING("Bad microphone device id %d", device);
        return;
    }
    write({kMicGain, kMicGainRegister[device], gainDb});
}

void NAU8824::disableMics()
{
    // Sends "21 5 0", "21 4 0" and "21 6 0" as separate commands; one that fails does not stop the
    // next.
    for (int device = 0; device < 3; ++device)
        setMicState(device, 0);
}

void NAU8824::stopSidetone()
{
    write({9, 5});
}

void NAU8824::write(std::initializer_list<int> args)
{
    std::string line;
    for (int value : args) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(value);
    }
    line += '\n';
    // The length is reduced by one to keep the newline out of the log.
    SLOG_DEBUG("echo %.*s > %s", static_cast<int>(line.size() - 1), line.c_str(), kProcAudio);
    // Append: the driver takes one command per write, and a test's stand-in file keeps
    // every command in order. No O_CREAT: the driver's file must exist.
    int fd = open(phone_path(kProcAudio).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        SLOG_WARNING("Cannot open %s: %s", kProcAudio, std::strerror(errno));
        return;
    }
    ssize_t n;
    do {
        // The :: is needed because the member write() hides the system call. A call interrupted by
        // a signal is repeated.
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // A short write is only reported: sending the rest would reach the driver as a command of its
    // own.
    if (n != static_cast<ssize_t>(line.size()))
        SLOG_WARNING("Cannot write %s: %s", kProcAudio, n < 0 ? std::strerror(errno) : "short write");
    close(fd);
}

}  // namespace Mirth
