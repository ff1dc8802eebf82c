// The run root of a target, in memory where the machine has a memory file system: the
// databases the code under test writes then cost no disk sync per input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include "testing/RunRoot.h"

namespace fuzz {

inline phone_test::RunRoot &run_root()
{
    static const bool placed = [] {
        if (!getenv("TMPDIR") && access("/dev/shm", W_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
        return true;
    }();
    (void)placed;
    return phone_test::RunRoot::shared();
}

}  // namespace fuzz
