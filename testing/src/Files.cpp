// Small file helpers of the tests.
#include "testing/Files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace phone_test {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

size_t countOf(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

std::string treeValue(const std::string &tree, const std::string &node, const std::string &param)
{
    const std::string key = "\n" + node + " " + param + " ";
    const std::string text = "\n" + tree;
    const size_t at = text.rfind(key);
    if (at == std::string::npos)
        return "\n";
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

}  // namespace phone_test
