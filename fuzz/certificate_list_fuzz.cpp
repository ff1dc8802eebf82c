// The certificate list the provisioning program downloads: read as the Certificate update
// reads it before fetching what it names. Every entry kept must name a store path that stays
// in the download directory and reads as no option, a known kind and an https URL without
// blanks. Input: the list file.
#include <string.h>

#include <fstream>

#include "CertificateTools.h"
#include "provisioning_fuzz_support.h"

namespace {

void check(const Pellam::CertificateEntry &e)
{
    if (e.kind != "agent" && e.kind != "cafile" && e.kind != "client")
        abort();
    if (e.url.compare(0, 8, "https://") != 0 || e.url.find_first_of(" \t\r\n\v\f") != std::string::npos)
        abort();
    if (!e.directory.empty() && (e.directory.back() != '/' || e.directory[0] == '/'))
        abort();
    const std::string path = "/" + e.directory;
    if (path.find("/../") != std::string::npos || path.find("/-") != std::string::npos)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    provisioning_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::ifstream list(provisioning_fuzz::put_file("/tmp/manifest_cert", data, size));
    for (const Pellam::CertificateEntry &entry : Pellam::CertificateTools::readList(list))
        check(entry);
    return 0;
}
