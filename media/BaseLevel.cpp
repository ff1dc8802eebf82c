// Choice of the media back-end of this build, and the codec-chip operations they share.
#include "BaseLevel.h"

#include "NAU8824/NAU8824.h"

#ifdef MIRTH_HAVE_PJMEDIA
#include "PJMedia/PJMedia.h"
#else
#include "ChipOnlyLevel.h"
#endif

namespace Mirth {

// Selects the concrete back-end at compile time through MIRTH_HAVE_PJMEDIA and forwards the chip
// operations to the shared NAU8824 instance, so a back-end inherits them without overriding.
std::unique_ptr<BaseLevel> BaseLevel::create()
{
#ifdef MIRTH_HAVE_PJMEDIA
    return std::make_unique<PJMedia>();
#else
    return std::make_unique<ChipOnlyLevel>();
#endif
}

void BaseLevel::setSpeakerState(int device, int on)
{
    NAU8824::getInstance()->setSpeakerState(device, on);
}

// Selected by VolumeSetting, not AudioDevice: 2 means the handset here but the headset in
// setSpeakerState.
void BaseLevel::setSpeakerVolume(int setting, int level)
{
    NAU8824::getInstance()->setSpeakerVolume(setting, level);
}

void BaseLevel::setMicState(int device, int on)
{
    NAU8824::getInstance()->setMicState(device, on);
}

void BaseLevel::setMicGain(int device, int gainDb)
{
    NAU8824::getInstance()->setMicGain(device, gainDb);
}

void BaseLevel::disableMics()
{
    NAU8824::getInstance()->disableMics();
}

}  // namespace Mirth
