// Mirth's part of the logger: the media library's own log level (PJLevel).
#include "Audio.h"
#include "service/Logger.h"

namespace Mirth {

void Logger::applyMediaLevel(int level)
{
    Audio::getInstance()->baseLevel()->setMediaLogLevel(level);
}

}  // namespace Mirth
