// Mirth, the media engine: its application object.
#pragma once

#include "service/Application.h"

namespace Mirth {

class Audio;

class Mirth : public Application {
public:
    // Registers with the broker and creates the audio controller.
    Mirth();
    // The broker connection, the configuration, then the audio controller.
    ~Mirth() override;

    // The start sequence, then serves commands until a stop signal ends the process.
    [[noreturn]] void run();

private:
    Audio *m_audio;
};

}  // namespace Mirth
