// What the provisioning program's targets share: every log level formatted, and the input
// written where a download would leave it.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include <phone/sundry.h>

#include "fuzz_run_root.h"

namespace provisioning_fuzz {

inline void start()
{
    fuzz::run_root().make("/dev");
    logSetOutput(1, "Console");
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
}

// Writes data to a device path in the run root (where a download leaves its file); the path
// on this machine.
inline std::string put_file(const std::string &devicePath, const uint8_t *data, size_t size)
{
    const std::string path = phone_test::rootPath(devicePath);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out)
        abort();
    return path;
}

}  // namespace provisioning_fuzz
