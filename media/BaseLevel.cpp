// Choice of the media back-end of this build.
#include "BaseLevel.h"

#ifdef MIRTH_HAVE_PJMEDIA
#include "PJMedia/PJMedia.h"
#else
#include "ChipOnlyLevel.h"
#endif

namespace Mirth {

std::unique_ptr<BaseLevel> BaseLevel::create()
{
#ifdef MIRTH_HAVE_PJMEDIA
    return std::make_unique<PJMedia>();
#else
    return std::make_unique<ChipOnlyLevel>();
#endif
}

}  // namespace Mirth
