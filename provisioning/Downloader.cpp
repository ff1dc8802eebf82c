// Downloads by wget (HTTP, HTTPS, FTP) and busybox-style tftp, started by argument vector.
#include "Downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "BoundedFetch.h"
#include "UrlTools.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const char kDirectory[] = "/tmp/pellam";
// wget's own network time-out is 10 s; this bounds a transfer that keeps trickling.
const int kDownloadLimitMs = 30 * 60 * 1000;

// A wget start-up file with the credentials in a private directory of its own; both are
// removed with this object, whatever the download's outcome.
class CredentialsFile {
public:
    // A constructor failure shows only as an empty path(), which the caller must check before it
    // starts wget.
    CredentialsFile(const std::string &user, const std::string &passwd, bool ftp)
    {
        std::string dir = phone_path("/tmp/pellam-auth-XXXXXX");
        // mkdtemp replaces the X's in place, so it needs a writable buffer with its own
        // terminating zero. The directory it makes is open to its owner only.
        std::vector<char> name(dir.begin(), dir.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        m_dir = name.data();
        std::string path = m_dir + "/wgetrc";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // wget uses the http_ settings for HTTPS as well, so two prefixes cover the three
        // protocols.
        const char *prefix = ftp ? "ftp" : "http";
        std::string text = std::string(prefix) + "_user = " + user + "\n" + prefix + "_password = " + passwd + "\n";
        // A short write counts as a failure, since a cut-off password would only lead to a
        // confusing login error.
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // explicit_bzero, because the compiler may drop a plain memset on a buffer that is not
        // read again.
        explicit_bzero(&text[0], text.size());
        close(fd);
        if (written)
            m_path = path;
        else
            unlink(path.c_str());
    }
    ~CredentialsFile()
    {
        if (!m_dir.empty()) {
            // The file goes first: rmdir removes only an empty directory. Unlinking a file that
            // was never made does no harm.
            unlink((m_dir + "/wgetrc").c_str());
            rmdir(m_dir.c_str());
        }
    }
    // A copy's destructor would delete the file while the other object still relied on it.
    CredentialsFile(const CredentialsFile &) = delete;
    CredentialsFile &operator=(const CredentialsFile &) = delete;

    // Empty when the file could not be written.
    const std::string &path() const { return m_path; }

private:
    // Set as soon as the directory exists, even if the file then fails, so that the destructor can
    // remove it.
    std::string m_dir;
    // Set only once the whole text has been written.
    std::string m_path;
};

// wget's start-up file reads one value per line.
bool fitsOnOneLine(const std::string &text)
{
    // A line break inside a user name or password would end the value there and make wget read the
    // rest as another setting.
    return text.find_first_of("\r\n") == std::string::npos;
}

// What wget's exit status says.
const char *wgetFailure(int status)
{
    // These are wget's documented exit codes; its general codes 1 and 2 fall to the default text.
    switch (status) {
    case 3:
        return "file error";
    case 4:
        return "network failure";
    case 5:
        return "TLS verification failed";
    case 6:
        return "authentication failed";
    case 7:
        return "protocol error";
    case 8:
        return "the server answered with an error";
    default:
        return "wget failed";
    }
}
}  // namespace

// The facts are kept by reference, so they must outlive this object; the certificate path is
// copied.
Downloader::Downloader(const FactoryParams &facts, const std::string &trustedCertificates)
    : m_facts(facts), m_trustedCertificates(trustedCertificates)
{
}

const char *Downloader::directory()
{
    return kDirectory;
}

Downloader::Protocol Downloader::protocolOf(const std::string &url)
{
    // Outside text that begins with '-' would reach the downloader as an option.
    if (url.empty() || url[0] == '-')
        return Protocol::Unknown;
    if (url.find("http:") != std::string::npos)
        return Protocol::Http;
    if (url.find("https:") != std::string::npos)
        return Protocol::Https;
    // Must come before the FTP test, because "tftp:" contains "ftp:". The HTTP tests have no such
    // order, as "https:" does not contain "http:".
    if (url.find("tftp:") != std::string::npos)
        return Protocol::Tftp;
    if (url.find("ftp:") != std::string::npos)
        return Protocol::Ftp;
    return Protocol::Unknown;
}

int Downloader::download(const std::string &rawUrl, const std::string &localPath, const std::string &user,
                         const std::string &passwd, size_t maxBytes) const
{
    // Variables are replaced first, so the protocol is chosen from the final URL.
    const std::string url = substituteVariables(rawUrl, m_facts, true);
    SLOG_DEBUG("Download file: %s", urlForLog(url).c_str());
    // Target names come partly from downloaded lists: one that leaves the run root is refused.
    std::vector<char> target(std::strlen(run_root()) + localPath.size() + 1);
    // run_root_path gets a C string, which ends at the first zero byte: a path with one inside
    // would be silently shortened. The buffer above has room for the run root, the path and the
    // terminator.
    if (localPath.find('\0') != std::string::npos ||
        run_root_path(target.data(), target.size(), localPath.c_str()) != 0) {
        SLOG_ERROR("Download target %s refused", localPath.c_str());
        return -1;
    }
    switch (protocolOf(url)) {
    case Protocol::Http:
        SLOG_DEBUG("Download via HTTP");
        return runWget(url, target.data(), maxBytes, true, false, user, passwd);
    case Protocol::Https:
        SLOG_DEBUG("Download via HTTPS");
        return runWget(url, target.data(), maxBytes, true, true, user, passwd);
    case Protocol::Tftp:
        SLOG_DEBUG("Download via TFTP");
        return runTftp(url, target.data(), maxBytes);
    case Protocol::Ftp:
        SLOG_DEBUG("Download via FTP");
        return runWget(url, target.data(), maxBytes, false, false, user, passwd);
    case Protocol::Unknown:
        break;
    }
    SLOG_ERROR("Download protocol unknown");
    return -1;
}

int Downloader::runWget(const std::string &url, const std::string &target, size_t maxBytes, bool withUserAgent,
                        bool https, const std::string &user, const std::string &passwd) const
{
    std::vector<std::string> args = {"wget"};
    // Declared outside the if block because the file must exist until wget has finished; it is
    // removed when this method returns, after fetch.
    std::unique_ptr<CredentialsFile> credentials;
    if (!user.empty() && !passwd.empty()) {
        if (!fitsOnOneLine(user) || !fitsOnOneLine(passwd)) {
            SLOG_ERROR("Download credentials hold a line break");
            return -1;
        }
        // withUserAgent also selects the kind of credentials: FTP is the one protocol that
        // download passes here with false, so its negation asks for the ftp_ settings.
        credentials = std::make_unique<CredentialsFile>(user, passwd, !withUserAgent);
        if (credentials->path().empty()) {
            SLOG_ERROR("Cannot write the download credentials");
            return -1;
        }
        args.push_back("--config=" + credentials->path());
    }
    // Quiet: its progress would fill the log, and its own lines show a URL's password.
    args.push_back("--quiet");
    args.push_back("--timeout=10");
    args.push_back("--tries=1");
    if (withUserAgent)
        args.push_back("--user-agent=" + substituteVariables("Zonmar $PN $SWVER $MA", m_facts, false));
    // wget opens the file itself, so the device path is turned into a machine path.
    if (https && !m_trustedCertificates.empty())
        args.push_back("--ca-certificate=" + phone_path(m_trustedCertificates));
    // Writing to standard output sends the data through fetchToFile, which enforces maxBytes; with
    // a file name here wget would write past it.
    args.push_back("-O");
    args.push_back("-");
    // Ends the options, so the URL can't be taken for one.
    args.push_back("--");
    args.push_back(url);
    return fetch(args, url, target, maxBytes, true);
}

int Downloader::runTftp(const std::string &url, const std::string &target, size_t maxBytes)
{
    const std::string scheme = "tftp://";
    size_t start = url.find(scheme);
    std::string rest = start == std::string::npos ? "" : url.substr(start + scheme.size());
    size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    std::string file = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (host.empty() || file.empty())
        return -1;
    // Host and file become arguments of their own here, so the check on the URL's first character
    // in protocolOf does not cover them.
    if (host[0] == '-' || file[0] == '-') {
        SLOG_ERROR("Download protocol unknown");
        return -1;
    }
    // As with wget, "-" as the local file sends the data to standard output, where the bound
    // applies. The user name and password are not passed on, as TFTP has no login.
    return fetch({"tftp", "-g", "-r", file, "-l", "-", host}, url, target, maxBytes, false);
}

int Downloader::fetch(const std::vector<std::string> &argv, const std::string &url, const std::string &target,
                      size_t maxBytes, bool byWget)
{
    const std::string shown = urlForLog(url);
    const FetchResult result = fetchToFile(argv, target, maxBytes, kDownloadLimitMs);
    if (result.end == FetchEnd::Done) {
        SLOG_DEBUG("Downloaded %s: %zu bytes", shown.c_str(), result.bytes);
        return 0;
    }
    // fetchToFile leaves a partial file behind, so each unsuccessful end removes it before the
    // reason is logged.
    deleteFile(target.c_str());
    switch (result.end) {
    case FetchEnd::TooLarge:
        SLOG_WARNING("Download of %s stopped and removed: larger than %zu bytes", shown.c_str(), maxBytes);
        break;
    case FetchEnd::TimedOut:
        SLOG_WARNING("Download of %s stopped: not done after %d minutes", shown.c_str(), kDownloadLimitMs / 60000);
        break;
    case FetchEnd::NotWritten:
        SLOG_ERROR("Download of %s not written: %s", shown.c_str(), target.c_str());
        break;
    default:
        // The command's own last error line is preferred. Without one, a negative status means it
        // did not exit by itself, and otherwise the exit status is explained.
        if (!result.message.empty())
            SLOG_WARNING("Download of %s failed: %s", shown.c_str(), result.message.c_str());
        else if (result.status < 0)
            SLOG_WARNING("Download of %s failed: %s was stopped", shown.c_str(), argv[0].c_str());
        else if (byWget)
            SLOG_WARNING("Download of %s failed: %s", shown.c_str(), wgetFailure(result.status));
        else
            SLOG_WARNING("Download of %s failed: %s exited with %d", shown.c_str(), argv[0].c_str(), result.status);
        break;
    }
    // A failure must not return 0: when wget exits with 0 but closing the target fails, status is
    // 0 and the result is -1. A wget status of 4 is returned as 4.
    return result.status > 0 ? result.status : -1;
}

void Downloader::removeDownloaded(const std::string &name)
{
    // Names come from downloaded lists too: only plain names inside the directory.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    const std::string dir = phone_path(kDirectory);
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        deleteFile((dir + "/" + name).c_str());
}

}  // namespace Pellam
