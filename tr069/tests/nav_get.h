// Reading one path straight through the navigator, below the binding.
#ifndef TR069_TESTS_NAV_GET_H
#define TR069_TESTS_NAV_GET_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "model/dm_navigator/navigator.h"

namespace tr069_test {

// The navigator's answer, `none` when it answers no text, or "fault N".
inline std::string navGet(const std::string &path, const char *none)
{
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back(0);
    char *seg[NAV_SEGMENTS_MAX];
    int n = split_path(buf.data(), seg);
    char *v = nullptr;
    int r = ProcessIGD(n - 1, seg + 1, nullptr, 0, &v, NAV_GET);
    std::string out = r == 0 ? (v ? v : none) : "fault " + std::to_string(r);
    free(v);
    return out;
}

}  // namespace tr069_test

#endif
