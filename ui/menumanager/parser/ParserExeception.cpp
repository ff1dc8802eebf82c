// Texts of the menu description's errors.
#include "menumanager/parser/ParserExeception.h"

namespace {
std::string where(const std::string &file, int line, int column, const std::string &function)
{
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + function + "(): ";
}
}  // namespace

namespace Parser {

ParserExeception::ParserExeception(const std::string &file, int line, int column, const std::string &function,
                                   const std::string &message)
    : std::runtime_error(where(file, line, column, function) + message)
{
}

EExpected::EExpected(const std::string &file, int line, int column, const std::string &function,
                     const std::string &expected, const std::string &found)
    : ParserExeception(file, line, column, function, "expected \"" + expected + "\", found \"" + found + "\"")
{
}

ETokenExist::ETokenExist(const std::string &file, int line, int column, const std::string &function,
                         const std::string &kind, const std::string &name)
    : ParserExeception(file, line, column, function, kind + " \"" + name + "\" already exists")
{
}

}  // namespace Parser
