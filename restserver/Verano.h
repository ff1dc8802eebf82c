// Verano, the certificate API server: its application object.
#pragma once

#include "service/Application.h"

namespace Verano {

class Verano : public Application {
public:
    // Registers with the broker and makes the HTTPS server (not listening yet).
    Verano();
    ~Verano() override = default;

    // The start sequence, then serves messages until a stop signal ends the process.
    [[noreturn]] void run();
};

}  // namespace Verano
