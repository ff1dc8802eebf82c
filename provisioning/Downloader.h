// One download into the provisioning directory over HTTP, HTTPS, TFTP or FTP, by the outside
// commands wget and tftp. Credentials reach wget through a private file, never its command
// line. Every download has a size bound: /tmp is RAM on the phone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "DownloadBounds.h"
#include "FactoryParams.h"

namespace Pellam {

class Downloader {
public:
    // trustedCertificates: device path of the CA file for HTTPS (wget's own store when empty).
    Downloader(const FactoryParams &facts, const std::string &trustedCertificates);

    // Fetches url (variables substituted) into localPath (a device path), at most maxBytes; 0 on
    // success, the downloader's exit status or -1 otherwise, with the reason logged and
    // nothing left at localPath. user and passwd are used when both are non-empty.
    int download(const std::string &url, const std::string &localPath, const std::string &user,
                 const std::string &passwd, size_t maxBytes) const;

    // Deletes /tmp/pellam/<name> when the directory exists.
    static void removeDownloaded(const std::string &name);
    // Device path of the download directory.
    static const char *directory();

private:
    enum class Protocol { Http, Https, Tftp, Ftp, Unknown };
    static Protocol protocolOf(const std::string &url);
    // target: the machine path (run root joined) the file is written to.
    int runWget(const std::string &url, const std::string &target, size_t maxBytes, bool withUserAgent,
                bool https, const std::string &user, const std::string &passwd) const;
    static int runTftp(const std::string &url, const std::string &target, size_t maxBytes);
    // Runs the downloader argv with its output into target; logs why a download failed.
    static int fetch(const std::vector<std::string> &argv, const std::string &url, const std::string &target,
                     size_t maxBytes, bool byWget);

    const FactoryParams &m_facts;
    std::string m_trustedCertificates;
};

}  // namespace Pellam
