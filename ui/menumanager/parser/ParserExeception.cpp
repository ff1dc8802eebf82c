// Texts of the menu description's errors.
#include "menumanager/parser/ParserExeception.h"

#include <yaml-cpp/yaml.h>

namespace Parser {

namespace {

// Formats the texts of the menu description's errors and holds the path they name in one shared
// string. Each error passes through the constructor that takes a fault, and the derived errors
// only word that fault. The path is read while the error is being built, so setDocument has to run
// before the parsing it describes.
std::string &document()
{
    static std::string path;
    return path;
}

std::string text(const std::string &source, int line, int column, const std::string &fault)
{
    return "\n> SRC:  " + source + "\n> YAML: " + document() + ":" + std::to_string(line + 1) + ":" +
           std::to_string(column + 1) + "\n> ERR:  " + fault;
}

}  // namespace

void setDocument(const std::string &path)
{
    document() = path;
}

ParserExeception::ParserExeception(const std::string &source, int line, int column)
    : ParserExeception(source, line, column, std::string())
{
}

// Only the text is shifted to count from 1; m_line and m_column keep the library's numbers.
ParserExeception::ParserExeception(const std::string &source, int line, int column, const std::string &fault)
    : std::runtime_error(text(source, line, column, fault)), m_source(source), m_line(line), m_column(column)
{
}

EExpected::EExpected(const std::string &source, int line, int column, const std::string &expected,
                     const std::string &discovered)
    : ParserExeception(source, line, column, "expected " + expected + " discovered " + discovered)
{
}

ETokenExist::ETokenExist(const std::string &source, int line, int column, const std::string &kind,
                         const std::string &name)
    : ParserExeception(source, line, column, "a " + kind + " named \"" + name + "\" already exists")
{
}

ETokenNotExist::ETokenNotExist(const std::string &source, int line, int column, const std::string &name)
    : ParserExeception(source, line, column, "a token named \"" + name + "\" does not exist")
{
}

void expectKey(const std::string &source, const YAML::Node &key, const std::string &expected)
{
    // A key that is a map or a sequence has no text, so yaml-cpp's own conversion exception leaves
    // here instead of EExpected.
    const std::string found = key.as<std::string>();
    if (found != expected)
        throw EExpected(source, key.Mark().line, key.Mark().column, expected, found);
}

}  // namespace Parser
