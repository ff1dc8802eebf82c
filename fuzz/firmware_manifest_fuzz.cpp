// The firmware manifest the provisioning program downloads: its two lines read, the digest
// line checked against the version line, and the version compared with the installed one, as
// the Firmware update does before it fetches an image. Input: the manifest file.
#include <string.h>

#include "FirmwareManifest.h"
#include "provisioning_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    provisioning_fuzz::start();
    const uint8_t installed[] = "2.5.1 build 7\n";
    provisioning_fuzz::put_file("/etc/version", installed, sizeof installed - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = provisioning_fuzz::put_file("/tmp/manifest", data, size);
    std::string version, digest;
    if (!Pellam::readManifest(path, version, digest))
        abort();
    // Neither line keeps a carriage return or a line end.
    if (version.find_first_of("\r\n") != std::string::npos || digest.find_first_of("\r\n") != std::string::npos)
        abort();
    Pellam::checkManifestMd5(path);
    Pellam::isNewFirmware(path);
    return 0;
}
