// Children of a test in a cross build's run under a user-mode emulator.
#ifndef TESTING_EMULATOR_H
#define TESTING_EMULATOR_H

#include <string>
#include <vector>

namespace phone_test {

// The command line that starts argv. A cross build's tests run under a user-mode emulator
// (PHONE_TEST_EMULATOR: its command line, split at spaces), and the kernel cannot start a
// program built for the board on its own: an ELF file of the same machine as this test, named
// by a path, starts through the emulator. Anything else (the build machine's programs, scripts,
// names looked up in PATH) and every command line while PHONE_TEST_EMULATOR is unset start as
// they are. env is what the child's environment changes ("NAME=value"): the emulator's own
// preload (its "-E LD_PRELOAD=...") would hide the child's LD_PRELOAD, so the child's libraries
// are added to it. ChildProcess::start applies it.
std::vector<std::string> emulatedCommand(const std::vector<std::string> &argv,
                                         const std::vector<std::string> &env = {});

}  // namespace phone_test

#endif
