// What the TR-069 targets share: the client's trace formatted in full but written nowhere.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include "fuzz_run_root.h"
#include "client/trace.h"

namespace tr069_fuzz {

// Every level on: each trace line's arguments are formatted from the input, and the run
// root's console is /dev/null, so nothing piles up over a long run.
inline void quiet_trace()
{
    phone_test::RunRoot &root = fuzz::run_root();
    root.make("/dev");
    if (symlink("/dev/null", root.path("/dev/console").c_str()) != 0)
        abort();
    trace_configure(1, "Console", "15");
}

}  // namespace tr069_fuzz
