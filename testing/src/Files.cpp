// Small file helpers of the tests.
#include "testing/Files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace phone_test {

// Reads and writes whole files in binary mode, checks for their existence, and searches text that
// was read. A file that cannot be opened reads as an empty string, so callers can poll for one
// that does not exist yet.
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
    // Advancing by one counts overlapping matches: "aa" is found three times in "aaaa".
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

std::string treeValue(const std::string &tree, const std::string &node, const std::string &param)
{
    // A line with an empty value is written without the space after the parameter.
    const std::string key = node + " " + param;
    // Stands for "not found": getline strips newlines, so no real value can equal it, while an
    // empty value stays distinguishable.
    std::string value = "\n";
    std::istringstream in(tree);
    // The character after the key must be a space or the line's end, so "n port" does not match "n
    // port2 5". Later matches overwrite earlier ones.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == ' '))
            value = line.substr(std::min(line.size(), key.size() + 1));
    return value;
}

}  // namespace phone_test
