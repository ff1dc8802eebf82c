// Small file helpers of the tests.
#ifndef TESTING_FILES_H
#define TESTING_FILES_H

#include <cstddef>
#include <string>

namespace phone_test {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string &path);
// Replaces the file's content with text.
void writeFile(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);
// How often needle stands in text (overlapping matches count).
size_t countOf(const std::string &text, const std::string &needle);
// The value of the last "node param value" line of a configuration tree's text ("" for a line
// "node param", whose value is empty); "\n" when there is no such line.
std::string treeValue(const std::string &tree, const std::string &node, const std::string &param);
// The trees this test was built from (absolute; no trailing slash).
std::string sourceDir();
std::string buildDir();
// A file of the source tree or a built program or file: relative to that tree.
std::string sourcePath(const std::string &relative);
std::string buildPath(const std::string &relative);

}  // namespace phone_test

#endif
