// Ferrow, the directory lookup program: its application object.
#pragma once

#include "service/Application.h"

namespace Ferrow {

class Ferrow : public Application {
public:
    // Registers with the broker and creates the Contacts table.
    Ferrow();
    ~Ferrow() override = default;

    // The start sequence, then serves requests until a stop signal ends the process.
    [[noreturn]] void run();
};

}  // namespace Ferrow
