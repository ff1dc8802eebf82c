// Kestle tests: a fresh run root with the applet links, the stand-ins first on PATH, and
// the flash images the tests write (environment banks, bank headers, factory records).
#ifndef KESTLE_FIXTURE_H
#define KESTLE_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/RunRoot.h"

namespace kestle_test {

// What one run of the program left: exit status and both output streams.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// One command line and all it should leave.
struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out, err;
};

// One bank of the environment partition.
struct EnvBank {
    std::vector<std::string> vars; // "name=value" texts in order
    uint8_t flag = 0;
    bool valid = true; // false: the stored CRC-32 does not match
};

// The 0x80000-byte environment image of two banks.
std::string envImage(const EnvBank &bank1, const EnvBank &bank2);
// A bank's bytes (1 or 2) of an image.
std::string envBank(const std::string &image, int bank);
uint8_t envFlag(const std::string &image, int bank);
bool envBankValid(const std::string &image, int bank);
// The texts of a bank's data area up to its empty text.
std::vector<std::string> envVars(const std::string &image, int bank);

// A firmware bank partition (64 KiB) starting with a header: the magic (or another 8 bytes)
// and the version text.
std::string bankPartition(const std::string &version, bool goodMagic = true);

// A factory partition (4 KiB): the record, then a byte pattern from offset 224 on.
// efuse: the write_count_efuse text, or "" for an erased (0xFF) field.
std::string factoryPartition(const std::string &board, const std::string &efuse, bool goodMagic = true);
// The pattern factoryPartition puts at offset i (i >= 224).
uint8_t factoryFiller(size_t i);

class KestleTest : public ::testing::Test {
protected:
    KestleTest();

    // Runs Kestle started as <applet dir>/name with args; ends within timeoutMs.
    Result run(const std::string &name, const std::vector<std::string> &args, int timeoutMs = 10000);
    // Runs a full argument vector (argv[0] as given, searched in the test PATH when bare).
    Result runArgv(const std::vector<std::string> &argv, int timeoutMs = 10000);
    // Runs the applet once per case and checks status and both streams.
    void expectRuns(const std::string &name, const std::vector<RunCase> &cases);
    // Starts Kestle without waiting (the caller owns the child).
    void start(phone_test::ChildProcess &child, const std::string &name,
               const std::vector<std::string> &args, const std::string &tag);
    // The environment the program runs with.
    std::vector<std::string> env() const;

    // Files of the run root by device path.
    std::string path(const std::string &devicePath) const { return m_root.path(devicePath); }
    void put(const std::string &devicePath, const std::string &bytes) const;
    std::string get(const std::string &devicePath) const;
    bool has(const std::string &devicePath) const;
    void makeDirs(const std::string &devicePath) const;
    // A stand-in's recorded calls, one JSON argument array per line.
    std::string recorded(const std::string &standIn) const { return get("/tmp/" + standIn + ".log"); }

    phone_test::RunRoot m_root;
    std::string m_applets;
    int m_runs = 0;
};

}  // namespace kestle_test

#endif
