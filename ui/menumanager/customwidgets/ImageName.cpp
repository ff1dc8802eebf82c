// Image names from the configuration.
#include "menumanager/customwidgets/ImageName.h"

// Every test must hold: "a..b.svg" fails for its two dots, ".svg" passes.
bool isImageFileName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos && name[0] != '-';
}
