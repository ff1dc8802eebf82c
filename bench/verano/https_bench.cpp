// Requests per second of Verano's authenticated GET /api/test beside a bare cpp-httplib
// SSLServer answering a fixed JSON document, from 4 client threads, over keep-alive
// connections and with a new connection per request. Runs in a network namespace of its own
// (as root), so Verano listens on 0.0.0.0:8443 as on the phone.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <phone/cloak.h>

#include "RestServer.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/RunRoot.h"

namespace {

const int kThreads = 4;
const int kKeepAliveRequests = 2000;  // per thread
// Fewer than with keep-alive because each request pays for a TCP connect and a TLS handshake; 4
// threads make 600 in all.
const int kNewConnectionRequests = 150;
// Differs from Verano's port because both servers are up at the same time.
const int kBarePort = 8444;
// Goes into the server's settings and into the clients' authentication header, so the two match.
const char kPassword[] = "bench password";

// Runs kThreads clients against port; each sends requests GETs. Requests per second.
double measure(int port, bool keepAlive, int requests, const httplib::Headers &headers)
{
    // Shared by the client threads, hence atomic.
    std::atomic<int> failures{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&] {
            std::unique_ptr<httplib::SSLClient> client;
            for (int i = 0; i < requests; ++i) {
                // With keep-alive a thread makes its client once and reuses it. Otherwise each
                // pass replaces it, which drops the old connection and puts a new handshake inside
                // the measured time.
                if (!client || !keepAlive) {
                    client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
                    client->enable_server_certificate_verification(false);
                    client->set_keep_alive(keepAlive);
                    // Turns off Nagle's algorithm, so small writes are not held back waiting for
                    // acknowledgements; the bare server sets the same.
                    client->set_tcp_nodelay(true);
                }
                auto result = client->Get("/api/test", headers);
                // A null result means no response arrived, so it is tested before status is read.
                if (!result || result->status != 200)
                    ++failures;
            }
        });
    }
    for (auto &c : clients)
        c.join();
    // Read after all joins, so the slowest thread sets the time. With 2000 requests per thread,
    // 8000 in 2 seconds give 4000 per second.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failures)
        std::fprintf(stderr, "%d requests failed\n", failures.load());
    return kThreads * requests / seconds;
}

}  // namespace

int main()
{
    std::string why;
    // Done before any server socket or thread exists: sockets stay in the namespace they were
    // opened in, and new threads inherit their creator's.
    if (!phone_test::enterOwnNetNamespace(&why)) {
        std::fprintf(stderr, "verano_bench needs a network namespace of its own: %s\n", why.c_str());
        return 1;
    }
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    phone_test::TestCertificates certs(root.path("/pki"));
    // make returns an error text, empty on success.
    if (!certs.make().empty())
        return 1;
    const std::string identity = root.path("/etc/certificates/agent.pem");
    phone_test::runCommand({"mkdir", "-p", root.path("/etc/certificates")});
    // One PEM file holds the certificate followed by its key, the same pair the bare server is
    // given as two files.
    phone_test::writeFile(identity,
                          phone_test::readFile(certs.serverCertificate()) + phone_test::readFile(certs.serverKey()));

    Verano::VeranoSettings settings{};
    std::strcpy(settings.adminPassword.value, kPassword);
    // Works on the buffer in place, so it has to follow the strcpy; the clients go on using the
    // plain kPassword.
    encryptConfigurationParameter(0, settings.adminPassword.value, sizeof(settings.adminPassword.value));
    // The callback returns a copy of settings but captures it by reference, so settings is
    // declared first and outlives the server.
    Verano::RestServer verano([&settings] { return settings; });
    verano.start();

    httplib::SSLServer bare(certs.serverCertificate().c_str(), certs.serverKey().c_str());
    bare.set_tcp_nodelay(true);
    // The baseline does no authentication and builds nothing per request, leaving mainly the cost
    // of TLS and HTTP.
    bare.Get("/api/test", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("{\n    \"query\": \"GET\",\n    \"data\": {\n        \"date\": "
                             "\"2026-01-01T00:00:00Z\"\n    }\n}\n",
                             "application/json");
    });
    // listen blocks until stop is called, so it needs its own thread. The loop below waits for it,
    // as earlier requests would be refused.
    std::thread bareThread([&] { bare.listen("127.0.0.1", kBarePort); });
    while (!bare.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    httplib::Headers auth = {httplib::make_basic_authentication_header("admin", kPassword)};
    // Until Verano answers.
    for (int i = 0; i < 500 && measure(Verano::RestServer::kPort, true, 1, auth) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    struct Row {
        const char *label;
        bool keepAlive;
        int requests;
    } const rows[] = {{"keep-alive", true, kKeepAliveRequests}, {"new connection", false, kNewConnectionRequests}};
    // The servers are measured one after the other, so their loads do not overlap. The bare one
    // gets no authentication header.
    for (const Row &row : rows) {
        double ours = measure(Verano::RestServer::kPort, row.keepAlive, row.requests, auth);
        double base = measure(kBarePort, row.keepAlive, row.requests, {});
        std::printf("%-15s Verano %9.0f req/s   bare cpp-httplib %9.0f req/s   ratio %.2f\n", row.label, ours, base,
                    ours / base);
    }
    // stop makes listen return, which lets the join finish; destroying a thread that is still
    // joinable would terminate the program.
    bare.stop();
    bareThread.join();
    verano.stop();
    return 0;
}
