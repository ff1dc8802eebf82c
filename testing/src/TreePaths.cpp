// Where the source and build trees are. The only test object that holds their absolute paths,
// so every other object is the same in any clone and a compiler cache can share it.
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/ItcRelay.h"

namespace phone_test {

std::string sourceDir()
{
    return PHONE_SOURCE_DIR;
}

std::string buildDir()
{
    return PHONE_BUILD_DIR;
}

std::string sourcePath(const std::string &relative)
{
    return sourceDir() + "/" + relative;
}

std::string buildPath(const std::string &relative)
{
    return buildDir() + "/" + relative;
}

std::string itcRelayLibrary()
{
    return PHONE_ITC_RELAY_LIB;
}

std::string tftpInetdProgram()
{
    return PHONE_TFTP_INETD;
}

}  // namespace phone_test
