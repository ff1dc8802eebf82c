// Requests to the certificate API, as its HTTP layer reads them from a connection and hands
// them to the routes: request line, headers and body (JSON for the test endpoint, multipart
// uploads for the certificate endpoint) through the HTTP library's own request reader, the
// authorization check and the handlers. No socket and no TLS: the request is read from and the
// answer written to a buffer, and the control tool is not on the path, so an upload that gets
// that far fails as a store failure would. Input: the bytes of one request; the seeds carry the
// Authorization header of the administrator password "fuzz".
#include <stdlib.h>
#include <string.h>

#include <httplib.h>

#include <phone/cloak.h>
#include <phone/sundry.h>

#include "RestServer.h"
#include "fuzz_run_root.h"

namespace {

const char kPassword[] = "fuzz";

class BufferServer : public httplib::SSLServer {
public:
    BufferServer() : httplib::SSLServer([](SSL_CTX &) { return true; }) {}

    // The answer's bytes; empty when the request was not read.
    std::string answer(const uint8_t *data, size_t size)
    {
        httplib::detail::BufferStream stream;
        stream.write(reinterpret_cast<const char *>(data), size);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        const std::string &all = stream.get_buffer();
        return all.size() > size ? all.substr(size) : std::string();
    }
};

Verano::VeranoSettings g_settings;
Verano::RestServer *g_rest;
BufferServer *g_server;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    phone_test::RunRoot &root = fuzz::run_root();
    root.make("/dev");
    logSetOutput(1, "Console");
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    // Outside commands are not found: an empty directory is the whole path.
    root.make("/bin-none");
    setenv("PATH", root.path("/bin-none").c_str(), 1);

    g_settings.adminPassword.set = 1;
    snprintf(g_settings.adminPassword.value, sizeof g_settings.adminPassword.value, "%s", kPassword);
    if (encryptConfigurationParameter(0, g_settings.adminPassword.value, sizeof g_settings.adminPassword.value) != 0)
        abort();
    g_rest = new Verano::RestServer([] { return g_settings; });
    g_server = new BufferServer;
    g_rest->initEndpoints(*g_server);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string answer = g_server->answer(data, size);
    // Whatever was read gets an HTTP answer.
    if (!answer.empty() && answer.compare(0, 9, "HTTP/1.1 ") != 0)
        abort();
    return 0;
}
