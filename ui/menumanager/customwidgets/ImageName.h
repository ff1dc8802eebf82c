// Image names from the configuration: they name a file of the image folders and are passed
// to the `control` tool as one argument.
#pragma once

#include <string>

// False for a name that would leave its folder or read as an option: "/", "..", a NUL or a
// leading '-'; also for the empty name.
bool isImageFileName(const std::string &name);
