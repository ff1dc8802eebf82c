// One download into the provisioning directory over HTTP, HTTPS, TFTP or FTP, by the outside
// commands wget and tftp. Credentials reach wget through a private file, never its command
// line.
#pragma once

#include <string>

#include "FactoryParams.h"

namespace Pellam {

class Downloader {
public:
    // trustedCertificates: device path of the CA file for HTTPS (wget's own store when empty).
    Downloader(const FactoryParams &facts, const std::string &trustedCertificates);

    // Fetches url (variables substituted) into localPath (a device path); 0 on success, the downloader's
    // exit status or -1 otherwise. user and passwd are used when both are non-empty.
    int download(const std::string &url, const std::string &localPath, const std::string &user,
                 const std::string &passwd) const;

    // Deletes /tmp/pellam/<name> when the directory exists.
    static void removeDownloaded(const std::string &name);
    // Device path of the download directory.
    static const char *directory();

private:
    enum class Protocol { Http, Https, Tftp, Ftp, Unknown };
    static Protocol protocolOf(const std::string &url);
    // target: the machine path (run root joined) the file is written to.
    int runWget(const std::string &url, const std::string &target, bool withUserAgent, bool https,
                const std::string &user, const std::string &passwd) const;
    static int runTftp(const std::string &url, const std::string &target);

    const FactoryParams &m_facts;
    std::string m_trustedCertificates;
};

}  // namespace Pellam
