// Ending the program from any thread: the broker connection is closed first (its receive
// thread would otherwise outlive the exit), the output flushed, no destructor runs.
#pragma once

[[noreturn]] void endProgram(int status);
