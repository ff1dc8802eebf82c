// The LED driver file of the run root read back as the program wrote it: texts
// "<channel> <mode>" one after another without separator (channels 0-25, modes one digit).
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace ui_test {

inline std::string ledDriverFile()
{
    return phone_test::rootPath("/proc/kb_led");
}

// The writes since the last take, in order ("16 1"); the file is emptied (the driver appends).
inline std::vector<std::string> takeLedWrites()
{
    const std::string text = phone_test::readFile(ledDriverFile());
    if (truncate(ledDriverFile().c_str(), 0) != 0)
        ADD_FAILURE() << "cannot empty " << ledDriverFile();
    std::vector<std::string> writes;
    size_t i = 0;
    while (i < text.size()) {
        const size_t blank = text.find(' ', i);
        if (blank == std::string::npos || blank + 1 >= text.size()) {
            ADD_FAILURE() << "torn LED text at " << i << " of '" << text << "'";
            break;
        }
        writes.push_back(text.substr(i, blank + 2 - i));
        i = blank + 2;
    }
    return writes;
}

using LedWrites = std::vector<std::string>;

}  // namespace ui_test
