// Which children of a test start through the emulator of a cross build's test run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testing/Emulator.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

using Argv = std::vector<std::string>;

// The ELF header of this test's own program, its machine (e_machine, bytes 18-19) moved by delta.
std::string elfHeader(int delta)
{
    // Only the first 64 bytes are kept, the length of a 64-bit ELF header, so the files made from
    // it can be inspected but not run.
    std::string header = phone_test::readFile("/proc/self/exe").substr(0, 64);
    // Only the low byte of a little-endian machine number moves: 62 (x86-64) becomes 63, with byte
    // 19 untouched.
    header[18] = static_cast<char>(header[18] + delta);
    return header;
}

// Saves the emulator variable before a test and puts it back afterwards, since the test rewrites
// the environment of the whole process.
class EmulatedCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *now = getenv("PHONE_TEST_EMULATOR");
        if (now)
            m_saved = now;
        // Kept apart from the text, because a variable set to nothing and an unset one both leave
        // m_saved empty.
        m_had = now != nullptr;
    }
    void TearDown() override
    {
        if (m_had)
            setenv("PHONE_TEST_EMULATOR", m_saved.c_str(), 1);
        else
            unsetenv("PHONE_TEST_EMULATOR");
    }
    phone_test::RunRoot root{"child-process"};

private:
    std::string m_saved;
    bool m_had = false;
};

TEST_F(EmulatedCommand, OnlyProgramsOfThisMachineGoThroughTheEmulator)
{
    const std::string same = root.path() + "/same-machine";
    const std::string other = root.path() + "/other-machine";
    const std::string script = root.path() + "/script.sh";
    phone_test::writeFile(same, elfHeader(0));
    phone_test::writeFile(other, elfHeader(1));
    phone_test::writeFile(script, "#!/bin/sh\nexit 0\n");
    // The emulator setting is split at spaces into arguments, and the program with its own
    // arguments follows unchanged.
    const Argv wrapped = {"/opt/emu", "-L", "/sysroot", same, "--flag"};
    const Argv preloads = {"/opt/emu", "-E", "LD_PRELOAD=/e.so", same};

    struct Case {
        const char *emulator;  // nullptr: unset
        Argv argv;
        Argv expected;
        Argv env = {};
    };
    // Rows that omit env pass an empty one. The child's LD_PRELOAD is merged into the command only
    // where the emulator setting has a preload itself and the program is of this machine; the last
    // three rows each lack one of these conditions.
    const Case cases[] = {
        {nullptr, {same, "--flag"}, {same, "--flag"}},
        {"", {same, "--flag"}, {same, "--flag"}},
        {"/opt/emu -L /sysroot", {same, "--flag"}, wrapped},
        {"  /opt/emu  -L /sysroot ", {same, "--flag"}, wrapped},
        {"/opt/emu -L /sysroot", {other, "--flag"}, {other, "--flag"}},
        {"/opt/emu -L /sysroot", {script}, {script}},
        {"/opt/emu -L /sysroot", {"sh", "-c", "true"}, {"sh", "-c", "true"}},
        {"/opt/emu -L /sysroot", {root.path() + "/missing"}, {root.path() + "/missing"}},
        // The emulator's own preload would hide the child's: both are loaded.
        {"/opt/emu -E LD_PRELOAD=/e.so", {same}, {"/opt/emu", "-E", "LD_PRELOAD=/e.so:/c.so", same},
         {"PHONE_ROOT=/r", "LD_PRELOAD=/c.so"}},
        {"/opt/emu -E LD_PRELOAD=/e.so", {same}, preloads, {"PHONE_ROOT=/r"}},
        {"/opt/emu -L /sysroot", {same, "--flag"}, wrapped, {"LD_PRELOAD=/c.so"}},
        {"/opt/emu -E LD_PRELOAD=/e.so", {other}, {other}, {"LD_PRELOAD=/c.so"}},
    };
    for (const Case &c : cases) {
        // Set or unset anew for each row, so no row inherits the emulator of the one before.
        if (c.emulator)
            setenv("PHONE_TEST_EMULATOR", c.emulator, 1);
        else
            unsetenv("PHONE_TEST_EMULATOR");
        EXPECT_EQ(phone_test::emulatedCommand(c.argv, c.env), c.expected)
            << "emulator \"" << (c.emulator ? c.emulator : "(unset)") << "\", program " << c.argv[0];
    }
}

}  // namespace
