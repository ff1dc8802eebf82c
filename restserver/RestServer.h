// The HTTPS side of Verano: a cpp-httplib TLS server on port 8443 whose every request needs
// Basic authentication as "admin" with the phone's administrator password; a test endpoint,
// a hint at the root and the certificate endpoints. Replies are indented JSON documents.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TlsIdentity.h"
#include "VeranoSettings.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace Verano {

class RestServer {
public:
    static constexpr int kPort = 8443;
    // Request bodies: the upload's whole form (a certificate is a few kilobytes; a bundle of
    // roots fits), the test endpoint's JSON, and every other route, which reads none.
    static constexpr size_t kUploadLimit = 256 * 1024;
    static constexpr size_t kTestBodyLimit = 64 * 1024;
    static constexpr size_t kOtherBodyLimit = 4 * 1024;
    // Gives a copy of the settings for one request (any thread).
    using SettingsSource = std::function<VeranoSettings()>;

    explicit RestServer(SettingsSource settings);
    // Stops the server.
    virtual ~RestServer();
    RestServer(const RestServer &) = delete;
    RestServer &operator=(const RestServer &) = delete;

    // Main thread. start does nothing while a listener exists; stop always logs its line.
    void start();
    void stop();

    // Local time of the reply documents, in UTC: "%Y-%m-%dT%H:%M:%SZ".
    static std::string timestamp();

    // A reply: the HTTP status (the code of the document's "status") and the document.
    struct Reply {
        int code;
        std::string body;
    };
    // The document of a failed operation: "status" and "timestamp".
    static Reply sendStatus(int code);
    static const char *statusText(int code);

    // The routes and the authorization check on server: start's own, or one that is handed
    // requests without a socket.
    void initEndpoints(httplib::SSLServer &server);

private:
    void listen(const std::string &host, int port);
    bool checkAuthorization(const httplib::Request &request);
    static void send(httplib::Response &response, const Reply &reply);
    static std::string echo(const httplib::Request &request, const char *method);

    // The certificate operations (CertificateOperations.cpp).
    Reply addCertificate(const httplib::Request &request);
    Reply getCertificates(int id);
    Reply deleteCertificates(int id);
    static std::string certificateFile(const std::string &usage, const std::string &name);

    SettingsSource m_settings;
    TlsIdentity m_identity;
    std::unique_ptr<httplib::SSLServer> m_https;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
    std::mutex m_passwordLogLock;  // guards m_undecryptableLogged
    std::string m_undecryptableLogged;
    std::atomic<bool> m_noPasswordLogged{false};
};

}  // namespace Verano
