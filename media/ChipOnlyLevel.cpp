// Back-end without a media library: codec chip only.
#include "ChipOnlyLevel.h"

#include "NAU8824/NAU8824.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Keeps the controller usable without media: starts are refused with -1, stops of tones and digits
// succeed, and the echo-canceller switch is merely remembered. Speaker and microphone calls still
// reach the chip through the inherited BaseLevel methods.
const char kLogSource[] = "ChipOnlyLevel";
}

ChipOnlyLevel::ChipOnlyLevel()
{
    // The chip is set up at construction, so it does not depend on init() having been called.
    NAU8824::getInstance()->init();
}

int ChipOnlyLevel::refuse(const char *operation)
{
    SLOG_ERROR("%s: no media back-end in this build", operation);
    return -1;
}

int ChipOnlyLevel::init()
{
    SLOG_WARNING("No media back-end in this build: voice streams, tones and DTMF are unavailable");
    // The chip is initialised even though the result is -1.
    NAU8824::getInstance()->init();
    return -1;
}

void ChipOnlyLevel::startSidetone()
{
    refuse("startSidetone");
}

void ChipOnlyLevel::stopSidetone()
{
    // The chip's side-tone path is ended even though no loop-back was made.
    NAU8824::getInstance()->stopSidetone();
}

int ChipOnlyLevel::openSoundDevice()
{
    return refuse("openSoundDevice");
}

int ChipOnlyLevel::startStream(int)
{
    return refuse("startStream");
}

int ChipOnlyLevel::stopStream(int)
{
    // The controller also calls this after a refused start, so one startRTP logs both refusals.
    return refuse("stopStream");
}

int ChipOnlyLevel::connectStreams(int, int)
{
    return refuse("connectStreams");
}

int ChipOnlyLevel::disconnectStreams(int, int)
{
    return refuse("disconnectStreams");
}

int ChipOnlyLevel::playTone(const ToneEntry &)
{
    return refuse("playTone");
}

int ChipOnlyLevel::playFile(const char *)
{
    // On this -1 the controller sets the state file back to "stopped".
    return refuse("playFile");
}

int ChipOnlyLevel::playDigit(char, int)
{
    return refuse("playDigit");
}

int ChipOnlyLevel::startInbandDigit(int)
{
    return refuse("startInbandDigit");
}

int ChipOnlyLevel::sendRfc2833Digit(int, char)
{
    return refuse("sendRfc2833Digit");
}

// Nothing can be playing, so stopping succeeds.
int ChipOnlyLevel::stopTone()
{
    return 0;
}

int ChipOnlyLevel::stopDigit()
{
    // Reached even after a refused playDigit, because the controller keeps the digit until
    // stopDTMF.
    return 0;
}

int ChipOnlyLevel::stopInbandDigit(int)
{
    return 0;
}

void ChipOnlyLevel::setEchoCanceller(bool enabled)
{
    // Stored only so that isEchoCancellerEnabled can return it.
    m_echoCanceller = enabled;
}

// Without a sound device there is nothing to reconnect.
void ChipOnlyLevel::connectSoundDeviceForCall(bool) {}

void ChipOnlyLevel::connectSoundDeviceForStandby() {}

void ChipOnlyLevel::zonmar_aec_set_param(uint8_t) {}

void ChipOnlyLevel::zonmar_aec_set_vol_change() {}

void ChipOnlyLevel::setMediaLogLevel(int) {}

}  // namespace Mirth
