// The program's side of the console objects.
#include "console/ConsoleHost.h"

#include <atomic>

namespace {
std::atomic<unsigned> g_backlight{0};
}

namespace ExtConsole {

unsigned backlightBrightness()
{
    return g_backlight.load();
}

void setBacklightBrightness(unsigned brightness)
{
    g_backlight.store(brightness);
}

}  // namespace ExtConsole
