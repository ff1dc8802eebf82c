// Real file servers for download tests: lighttpd (HTTP with Digest), nginx (HTTPS), tftpd-hpa
// and vsftpd (anonymous FTP), each with its own directory and a free loopback port, and a test
// CA made with openssl. start() answers "" or why the server could not run.
#ifndef TESTING_FILE_SERVERS_H
#define TESTING_FILE_SERVERS_H

#include <functional>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace phone_test {

// Runs a fixed command of the test (argv, no shell) to its end; true on exit status 0.
bool runCommand(const std::vector<std::string> &argv, int timeoutMs = 20000);

// A test CA, a server certificate for 127.0.0.1 signed by it, and a second CA that signed
// nothing (trusting only it must fail verification).
class TestCertificates {
public:
    explicit TestCertificates(const std::string &dir) : m_dir(dir) {}
    std::string make();
    std::string caFile() const { return m_dir + "/ca.pem"; }
    std::string otherCaFile() const { return m_dir + "/other-ca.pem"; }
    std::string serverCertificate() const { return m_dir + "/server.pem"; }
    std::string serverKey() const { return m_dir + "/server.key"; }

private:
    std::string m_dir;
};

class FileServer {
public:
    // dir: a directory of the test that the server may fill; files are served from docRoot().
    explicit FileServer(const std::string &dir);
    virtual ~FileServer() { stop(); }
    FileServer(const FileServer &) = delete;
    FileServer &operator=(const FileServer &) = delete;

    int port() const { return m_port; }
    const std::string &dir() const { return m_dir; }
    std::string docRoot() const { return m_dir + "/files"; }
    // Puts a world-readable file under docRoot (subdirectories made as needed).
    void putFile(const std::string &relative, const std::string &content) const;
    void stop();

protected:
    // Starts argv and waits until the server listens (TCP, or the UDP port taken).
    std::string launch(const std::vector<std::string> &argv, bool udp);
    // Starts argv and waits until the server writes readyLine as a line of its output.
    std::string launchReporting(const std::vector<std::string> &argv, const std::string &readyLine);

    std::string m_dir;
    int m_port = -1;
    ChildProcess m_process;

private:
    std::string launchUntil(const std::vector<std::string> &argv, const std::function<bool()> &up);
};

// lighttpd: everything under /secure/ needs HTTP Digest (realm "phone"); access log with
// the user agent. /upload/ and /secure/upload/ take PUT (WebDAV) into docRoot.
class HttpServer : public FileServer {
public:
    using FileServer::FileServer;
    std::string start(const std::string &user, const std::string &password);
    std::string accessLog() const;
    // True once text is in the access log. lighttpd writes the log in batches, up to a few
    // seconds after the answer went out, so a test never reads it right after a request.
    bool waitAccessLog(const std::string &text, int timeoutMs = 15000) const;
};

// nginx over TLS with the given certificate and key.
class HttpsServer : public FileServer {
public:
    using FileServer::FileServer;
    std::string start(const std::string &certificate, const std::string &key);
};

// tftpd-hpa, files served from docRoot, one server process per transfer: a client's repeated
// request is not served a second time while its transfer runs.
class TftpServer : public FileServer {
public:
    using FileServer::FileServer;
    std::string start();
    // On address:port, taking uploads (-c) into docRoot, which becomes writable by the
    // server's user. For a client that cannot name a port, port 69 on an address of the
    // test's own (processLoopbackAddress).
    std::string startForUploads(const std::string &address, int port);
    const std::string &address() const { return m_address; }

private:
    std::vector<std::string> tftpCommand(const std::vector<std::string> &options) const;

    std::string m_address = "127.0.0.1";
};

// The program that starts in.tftpd per transfer (testing/src/tftp_inetd.cpp).
std::string tftpInetdProgram();

// vsftpd in anonymous mode: "anonymous" with any password logs in, any other user gets 530;
// the anonymous user may store files in upload/ only.
class FtpServer : public FileServer {
public:
    using FileServer::FileServer;
    std::string start();
    // The server's protocol log (what the clients sent).
    std::string log() const;
};

}  // namespace phone_test

#endif
