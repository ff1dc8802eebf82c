// Pellam, the auto-provisioning program: its application object.
#pragma once

#include "service/Application.h"

namespace Pellam {

class Autoprovision;

class Pellam : public Application {
public:
    // Registers with the broker and reads the device facts.
    Pellam();
    ~Pellam() override = default;

    // The start sequence, then serves messages until a stop signal ends the process.
    [[noreturn]] void run();

private:
    // Waits for a ready network, serving messages meanwhile.
    void waitForNetwork();

    Autoprovision *m_engine;
};

}  // namespace Pellam
