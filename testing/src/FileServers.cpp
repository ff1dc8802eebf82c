// Real file servers for download tests.
#include "testing/FileServers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

namespace {
// Runs real lighttpd, nginx, TFTP and vsftpd processes for tests, each from a configuration and
// document root under its own directory. A start method picks or takes a port, writes what the
// server needs and calls launch, which hands a port check to launchUntil; launchReporting hands it
// a line to look for in the output instead. launchUntil starts the process with its output in
// server.out and polls until it is up or dead. Results are strings: empty means success, anything
// else is the failure text. TestCertificates makes the key and certificate files with the openssl
// program and reports in the same way.
void makeDirs(const std::string &path, mode_t mode)
{
    // The search begins at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b" when
    // find returns npos and substr yields the whole path. Results of mkdir are ignored, so
    // directories that exist are passed over and keep their mode.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), mode);
        if (at == std::string::npos)
            break;
    }
}

std::string md5Hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3f becomes "3f" and an MD5 digest gives 32 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
}  // namespace

bool runCommand(const std::vector<std::string> &argv, int timeoutMs)
{
    ChildProcess child;
    // A command that cannot start and one that exits with another code both come back as false.
    return child.start(argv, "") && child.exitCode(timeoutMs) == 0;
}

// Makes a CA, a server certificate signed by it, and a second, unrelated CA that did not sign the
// server's certificate. The directory has to come first, since every later step writes into it.
std::string TestCertificates::make()
{
    const std::string &d = m_dir;
    makeDirs(d, 0700);
    // With -nodes the keys are stored without a passphrase; a server started by a test has nobody
    // to type one.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto req = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"openssl", "req"};
        argv.insert(argv.end(), ec.begin(), ec.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv);
    };
    // Clients that connect by address compare it with the subjectAltName, not only the common
    // name. The extension is added at signing time through -extfile.
    writeFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    // The order matters: signing the server's request needs ca.key and the CA certificate from the
    // first call and server.csr from the second. The || chain stops at the first command that
    // fails.
    if (!req({"-x509", "-keyout", d + "/ca.key", "-out", caFile(), "-days", "2", "-subj", "/CN=Phone-Test-CA"}) ||
        !req({"-keyout", serverKey(), "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"}) ||
        !runCommand({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", caFile(), "-CAkey", d + "/ca.key",
                     "-CAcreateserial", "-out", serverCertificate(), "-days", "2", "-extfile", d + "/ext.cnf"}) ||
        !req({"-x509", "-keyout", d + "/other.key", "-out", otherCaFile(), "-days", "2", "-subj", "/CN=Other-CA"}))
        return "openssl could not make the test certificates";
    return {};
}

FileServer::FileServer(const std::string &dir) : m_dir(dir)
{
    // The umask cuts the mode given to mkdir, and a directory that exists keeps its old one, so
    // the mode is set again below.
    makeDirs(m_dir, 0755);
    // Servers that drop privileges read the files as another user.
    chmod(m_dir.c_str(), 0755);
    makeDirs(docRoot(), 0755);
}

void FileServer::putFile(const std::string &relative, const std::string &content) const
{
    const std::string path = docRoot() + "/" + relative;
    // A relative name may hold directories: "a/b.bin" creates a/ under the document root first.
    // The path has at least the slash added above, so rfind finds one.
    makeDirs(path.substr(0, path.rfind('/')), 0755);
    writeFile(path, content);
    // Set explicitly because the umask decides the mode of a newly created file.
    chmod(path.c_str(), 0644);
}

void FileServer::stop()
{
    // Without a started process there is no pid to stop, so calling this before any start does
    // nothing.
    if (m_process.pid() > 0)
        m_process.stop(3000);
}

// m_port must be set before this call, since the readiness check looks at that port.
std::string FileServer::launch(const std::vector<std::string> &argv, bool udp)
{
    // A UDP server is seen in /proc: binding its port to probe it could take the port from it.
    return launchUntil(argv, [&] { return udp ? udpPortBound(m_port) : tcpPortOpen(m_port); });
}

// Ready once the output holds the given line. The newline is part of the search, so a line still
// being written does not count yet.
std::string FileServer::launchReporting(const std::vector<std::string> &argv, const std::string &readyLine)
{
    return launchUntil(argv, [&] { return readFile(m_dir + "/server.out").find(readyLine + "\n") != std::string::npos; });
}

std::string FileServer::launchUntil(const std::vector<std::string> &argv, const std::function<bool()> &up)
{
    const std::string out = m_dir + "/server.out";
    // Output of an earlier run would otherwise satisfy launchReporting at once and mix into the
    // failure text.
    unlink(out.c_str());
    if (!m_process.start(argv, out))
        return argv[0] + " cannot be started";
    // The wait also ends when the process exits, so a server that rejects its configuration is
    // reported at once and not after the whole kPeerStartMs.
    bool ready = waitFor([&] { return !m_process.running() || up(); }, kPeerStartMs);
    // A finished wait may mean the process died, hence the second look at running(). It also
    // catches a port that answers although this server has gone.
    if (!ready || !m_process.running())
        return argv[0] + " did not start: " + readFile(out);
    return {};
}

std::string HttpServer::start(const std::string &user, const std::string &password)
{
    m_port = freeTcpPort();
    // An htdigest line is user:realm:MD5(user:realm:password). The realm is part of the hash, so
    // "phone" here must stay equal to the realm in auth.require below.
    writeFile(m_dir + "/htdigest", user + ":phone:" + md5Hex(user + ":phone:" + password) + "\n");
    // Everything under /secure/ asks for digest authentication. WebDAV, and with it PUT, is on
    // only below /upload/ and /secure/upload/.
    writeFile(m_dir + "/lighttpd.conf",
              "server.document-root = \"" + docRoot() + "\"\n"
              "server.port = " + std::to_string(m_port) + "\n"
              "server.bind = \"127.0.0.1\"\n"
              "server.errorlog = \"" + m_dir + "/error.log\"\n"
              "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_accesslog\", \"mod_webdav\")\n"
              "$HTTP[\"url\"] =~ \"^/(secure/)?upload/\" { webdav.activate = \"enable\" }\n"
              "accesslog.filename = \"" + m_dir + "/access.log\"\n"
              "auth.backend = \"htdigest\"\n"
              "auth.backend.htdigest.userfile = \"" + m_dir + "/htdigest\"\n"
              "auth.require = ( \"/secure/\" => ( \"method\" => \"digest\", \"realm\" => \"phone\", "
              "\"require\" => \"valid-user\" ) )\n");
    // -D keeps lighttpd in the foreground, so the pid held by m_process is the server itself.
    return launch({"lighttpd", "-D", "-f", m_dir + "/lighttpd.conf"}, false);
}

std::string HttpServer::accessLog() const
{
    return readFile(m_dir + "/access.log");
}

bool HttpServer::waitAccessLog(const std::string &text, int timeoutMs) const
{
    // The whole log is read again on each try, so an entry written before the call counts too.
    return waitFor([&] { return accessLog().find(text) != std::string::npos; }, timeoutMs, 50);
}

std::string HttpsServer::start(const std::string &certificate, const std::string &key)
{
    m_port = freeTcpPort();
    // nginx creates its temporary directories at start. All five paths are pointed here, because
    // the built-in ones may not be writable for the test's user.
    makeDirs(m_dir + "/temp", 0700);
    const std::string temp = m_dir + "/temp";
    // One process, no user switch: nothing has to be readable by another user.
    writeFile(m_dir + "/nginx.conf",
              "daemon off;\nmaster_process off;\n"
              "pid " + m_dir + "/nginx.pid;\n"
              "error_log " + m_dir + "/error.log;\n"
              "events {}\n"
              "http {\n"
              "  access_log " + m_dir + "/access.log;\n"
              "  client_body_temp_path " + temp + ";\n  proxy_temp_path " + temp + ";\n"
              "  fastcgi_temp_path " + temp + ";\n  uwsgi_temp_path " + temp + ";\n  scgi_temp_path " + temp + ";\n"
              "  server {\n"
              "    listen 127.0.0.1:" + std::to_string(m_port) + " ssl;\n"
              "    ssl_certificate " + certificate + ";\n"
              "    ssl_certificate_key " + key + ";\n"
              "    root " + docRoot() + ";\n"
              "  }\n"
              "}\n");
    // -e names the error log used before the configuration has been read; without it nginx would
    // first open its built-in path.
    return launch({"nginx", "-p", m_dir, "-c", m_dir + "/nginx.conf", "-e", m_dir + "/error.log"}, false);
}

std::string TftpServer::start()
{
    m_port = freeUdpPortPair();
    // -s: chrooted to the files, read as nobody (they are world-readable).
    return launch(tftpCommand({"-s", docRoot(), "-u", "nobody"}), true);
}

std::string TftpServer::startForUploads(const std::string &address, int port)
{
    // Both are stored before tftpCommand runs, which builds the listening address and port from
    // them.
    m_address = address;
    m_port = port;
    makeDirs(docRoot(), 0755);
    // The server writes as nobody, so the directory must be writable for others; -c below lets it
    // create files that do not exist yet.
    chmod(docRoot().c_str(), 0777);
    std::string error = launch(tftpCommand({"-c", "-s", docRoot(), "-u", "nobody"}), true);
    // The port alone may be another test's server on an address of its own.
    if (error.empty() && !waitFor([&] { return !m_process.running() || udpPortBoundOn(address, port); }, kPeerStartMs))
        error = "the TFTP server did not bind " + address + ": " + readFile(m_dir + "/server.out");
    return error;
}

std::vector<std::string> TftpServer::tftpCommand(const std::vector<std::string> &options) const
{
    // One in.tftpd per transfer, started by the test's inetd; -t 0: it serves the one request
    // it is given and leaves the transfer to its child.
    std::vector<std::string> argv = {tftpInetdProgram(), m_address, std::to_string(m_port), "in.tftpd", "-t", "0"};
    // The options end up behind "in.tftpd -t 0", so they reach the TFTP server and not the inetd
    // program in front.
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

std::string FtpServer::start()
{
    m_port = freeTcpPort();
    // vsftpd wants an empty directory for secure_chroot_dir, so nothing should be put in here.
    makeDirs(m_dir + "/empty", 0755);
    // Only upload/ is writable for the anonymous user (vsftpd's "ftp").
    makeDirs(docRoot() + "/upload", 0755);
    // The chmod is needed because the umask would take the write bit for others from the mode
    // passed to mkdir.
    chmod((docRoot() + "/upload").c_str(), 0777);
    // background=NO keeps the started process as the server, which launch relies on when it checks
    // running(). Only anonymous logins are accepted, and the FTP dialogue goes to vsftpd.log,
    // which log() returns.
    writeFile(m_dir + "/vsftpd.conf",
              "listen=YES\nlisten_address=127.0.0.1\n"
              "listen_port=" + std::to_string(m_port) + "\n"
              "background=NO\n"
              "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
              "anon_root=" + docRoot() + "\n"
              "secure_chroot_dir=" + m_dir + "/empty\n"
              "pasv_enable=YES\nseccomp_sandbox=NO\n"
              "xferlog_enable=YES\nlog_ftp_protocol=YES\n"
              "vsftpd_log_file=" + m_dir + "/vsftpd.log\n");
    chmod((m_dir + "/vsftpd.conf").c_str(), 0600);
    return launch({"vsftpd", m_dir + "/vsftpd.conf"}, false);
}

std::string FtpServer::log() const
{
    return readFile(m_dir + "/vsftpd.log");
}

}  // namespace phone_test
