// What one module key shows, as the console thread sends it: a copy taken from the key on
// the main thread, so that no widget is read from another thread.
#pragma once

#include <QString>

#include <cstdint>

namespace ExtConsole {

struct KeyRecord {
    uint8_t index = 0;
    uint8_t image = 16;  // no icon
    uint8_t led = 1;     // off
    QString label;
};

}  // namespace ExtConsole
