// Errors of the menu description. Each text names the check that failed (the parser's
// source, operation and line), the place in the YAML file (line and column from 1) and the
// fault:
//   "\n> SRC:  <source>\n> YAML: <file>:<line>:<column>\n> ERR:  <fault>"
// The file is the description being read (setDocument, called by the parser).
#pragma once

#include <stdexcept>
#include <string>

namespace YAML {
class Node;
}

namespace Parser {

// The description named in the texts of the errors thrown from now on.
void setDocument(const std::string &path);

class ParserExeception : public std::runtime_error {
public:
    // line and column as the YAML library counts them, from 0. Never thrown by itself.
    ParserExeception(const std::string &source, int line, int column);

    const std::string &source() const { return m_source; }
    int line() const { return m_line; }
    int column() const { return m_column; }

protected:
    ParserExeception(const std::string &source, int line, int column, const std::string &fault);

private:
    std::string m_source;
    int m_line;
    int m_column;
};

// A key other than the one the format requires at that place; discovered is empty when the
// section ended before it.
class EExpected : public ParserExeception {
public:
    EExpected(const std::string &source, int line, int column, const std::string &expected,
              const std::string &discovered);
};

// A name used twice where it must be unique; kind is "screen", "button", "key" or "icon".
class ETokenExist : public ParserExeception {
public:
    ETokenExist(const std::string &source, int line, int column, const std::string &kind, const std::string &name);
};

// A name that must refer to something defined and does not.
class ETokenNotExist : public ParserExeception {
public:
    ETokenNotExist(const std::string &source, int line, int column, const std::string &name);
};

// Throws EExpected at the key when its text is not expected.
void expectKey(const std::string &source, const YAML::Node &key, const std::string &expected);

}  // namespace Parser
