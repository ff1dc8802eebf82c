// Errors of the menu description: the text names the file, the YAML position (line and
// column, from 1) and the parser operation.
#pragma once

#include <stdexcept>
#include <string>

namespace Parser {

class ParserExeception : public std::runtime_error {
public:
    ParserExeception(const std::string &file, int line, int column, const std::string &function,
                     const std::string &message);
};

// A key missing where the format requires it (found is empty when the section ended).
class EExpected : public ParserExeception {
public:
    EExpected(const std::string &file, int line, int column, const std::string &function,
              const std::string &expected, const std::string &found);
};

// A name used twice where it must be unique.
class ETokenExist : public ParserExeception {
public:
    ETokenExist(const std::string &file, int line, int column, const std::string &function,
                const std::string &kind, const std::string &name);
};

}  // namespace Parser
