// What the console objects take from the rest of the program, which lives in the widget
// library above them: the backlight's brightness (kept here by the manager on every write),
// and the makers of the module keys, set by the main window.
#pragma once

namespace ExtConsole {

// The phone's current backlight brightness; any thread.
unsigned backlightBrightness();
void setBacklightBrightness(unsigned brightness);

}  // namespace ExtConsole
