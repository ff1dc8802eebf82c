// The HTTPS server: life cycle, authentication, routes, the test endpoint and the reply
// documents.
#include "RestServer.h"

#include <ctime>

#include <httplib.h>
#include <openssl/crypto.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <phone/cloak.h>
#include <phone/run_root.h>
#include <phone/sundry.h>

#include "Command.h"
#include "JsonText.h"
#include "service/ServiceLog.h"

namespace Verano {

namespace {
const char kLogSource[] = "RestServer";
const char kIdentityFile[] = "/etc/certificates/agent.pem";
const char kUser[] = "admin";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding of a query component ('+' is a blank).
std::string decodeQuery(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query parameters in the order the request gives them.
std::vector<std::pair<std::string, std::string>> queryInOrder(const std::string &target)
{
    std::vector<std::pair<std::string, std::string>> params;
    size_t mark = target.find('?');
    if (mark == std::string::npos)
        return params;
    const std::string query = target.substr(mark + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string piece = query.substr(start, end - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            params.emplace_back(decodeQuery(piece.substr(0, eq)),
                                eq == std::string::npos ? std::string() : decodeQuery(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return params;
}

// Parses "([0-9]+)" of a certificate path; false when it does not fit 32 bits.
bool parseId(const std::string &text, int &id)
{
    try {
        size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used != text.size() || value > INT32_MAX)
            return false;
        id = static_cast<int>(value);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// What the request carried: the body, or the parts of a multipart form.
size_t bodySize(const httplib::Request &request)
{
    size_t size = request.body.size();
    for (const auto &part : request.files)
        size += part.first.size() + part.second.filename.size() + part.second.content.size();
    return size;
}

// The route's handler, behind its body limit: past it, 413 without a body, as the library
// answers a body past the largest limit.
httplib::Server::Handler limited(size_t limit, httplib::Server::Handler handler)
{
    return [limit, handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
        if (bodySize(request) > limit) {
            response.status = 413;
            return;
        }
        handler(request, response);
    };
}
}  // namespace

RestServer::RestServer(SettingsSource settings) : m_settings(std::move(settings)) {}

RestServer::~RestServer()
{
    stop();
}

const char *RestServer::statusText(int code)
{
    switch (code) {
    case 200:
        return "200 OK";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 404:
        return "404 Not Found";
    default:
        return "500 Internal Server Error";
    }
}

std::string RestServer::timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

RestServer::Reply RestServer::sendStatus(int code)
{
    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    document.AddMember("status", rapidjson::Value(statusText(code), a), a);
    document.AddMember("timestamp", rapidjson::Value(timestamp().c_str(), a), a);
    return {code == 200 ? 200 : code, jsonText(document)};
}

void RestServer::send(httplib::Response &response, const Reply &reply)
{
    response.status = reply.code;
    if (reply.code == 401)
        response.set_header("WWW-Authenticate", "Basic realm=\"Verano\"");
    response.set_content(reply.body, "application/json");
}

void RestServer::start()
{
    if (m_listener.joinable())
        return;
    // The identity is read at each start, so a certificate installed meanwhile is taken.
    m_identity.loadFile(phone_path(kIdentityFile));
    m_https = std::make_unique<httplib::SSLServer>([this](SSL_CTX &context) { return m_identity.configure(context); });
    m_https->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    // Small replies on kept-alive connections would otherwise wait for delayed ACKs.
    m_https->set_tcp_nodelay(true);
    initEndpoints(*m_https);
    allowCommands();
    m_listenerEnded = false;
    m_listener = std::thread([this] { listen("0.0.0.0", kPort); });
}

void RestServer::listen(const std::string &host, int port)
{
    SLOG_INFO("Verano server started on %s:%d", host.c_str(), port);
    if (!m_https->is_valid() || !m_https->listen(host, port))
        SLOG_ERROR("Verano server startup error");
    m_listenerEnded = true;
}

void RestServer::stop()
{
    if (m_listener.joinable()) {
        // Requests waiting for an outside command end at once.
        endCommands();
        // A stop that comes before the listener has bound is not seen by it: repeat it.
        while (!m_listenerEnded) {
            m_https->stop();
            waitTimer(0, 10);
        }
        m_listener.join();
        m_https.reset();
    }
    SLOG_INFO("Verano server stopped");
}

bool RestServer::checkAuthorization(const httplib::Request &request)
{
    VeranoSettings settings = m_settings();
    char *password = settings.adminPassword.value;
    bool granted = false;
    // No password set: the API stays closed rather than open to "admin:".
    if (!password[0]) {
        if (!m_noPasswordLogged.exchange(true))
            SLOG_WARNING("Requests refused: no administrator password is set");
    } else {
        m_noPasswordLogged = false;
        const std::string encrypted = password;
        int rc = decryptConfigurationParameter(1, password, sizeof(settings.adminPassword.value));
        if (rc == 0) {
            auto header = httplib::make_basic_authentication_header(kUser, password);
            std::string &expected = header.second;
            const std::string &given = request.get_header_value("Authorization");
            granted = given.size() == expected.size() &&
                      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
            OPENSSL_cleanse(&expected[0], expected.size());
        } else {
            std::lock_guard<std::mutex> lock(m_passwordLogLock);
            if (m_undecryptableLogged != encrypted) {
                m_undecryptableLogged = encrypted;
                SLOG_ERROR("Administrator password cannot be decrypted: %s", getCryptoAPIError(rc));
            }
        }
    }
    OPENSSL_cleanse(password, sizeof(settings.adminPassword.value));
    return granted;
}

void RestServer::initEndpoints(httplib::SSLServer &server)
{
    using httplib::Request;
    using httplib::Response;
    // The library reads a body of a declared length past this into nothing and answers 413;
    // the routes' own limits are below it.
    server.set_payload_max_length(kUploadLimit);
    // A refused body: the connection is closed, since what is left of the body is not read.
    const auto refuse = [](Response &response, int status) {
        response.status = status;
        response.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_pre_routing_handler([this, refuse](const Request &request, Response &response) {
        if (!checkAuthorization(request)) {
            send(response, sendStatus(401));
            return httplib::Server::HandlerResponse::Handled;
        }
        // The library reads a chunked body whole, whatever its size, a POST, PUT or PATCH body
        // without a length until the peer closes, and inflates a coded one: only a plain body
        // of a declared length is taken.
        const bool readsToTheEnd = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
        if (request.has_header("Transfer-Encoding") || (readsToTheEnd && !request.has_header("Content-Length")))
            return refuse(response, 411);
        const std::string coding = request.get_header_value("Content-Encoding");
        if (!coding.empty() && coding != "identity")
            return refuse(response, 415);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/api/test", limited(kTestBodyLimit, [](const Request &request, Response &response) {
                   response.set_content(echo(request, "GET"), "application/json");
               }));
    server.Post("/api/test", limited(kTestBodyLimit, [](const Request &request, Response &response) {
                    response.set_content(echo(request, "POST"), "application/json");
                }));
    server.Get("/", limited(kOtherBodyLimit, [](const Request &, Response &response) {
                   response.set_content("Use /api/test endpoint.\n", "text/plain");
               }));
    server.Put("/api/v1/certificates", limited(kUploadLimit, [this](const Request &request, Response &response) {
                   send(response, addCertificate(request));
               }));
    server.Get(R"(/api/v1/certificates/([0-9]+))",
               limited(kOtherBodyLimit, [this](const Request &request, Response &response) {
                   int id = 0;
                   send(response, parseId(request.matches[1], id) ? getCertificates(id) : sendStatus(400));
               }));
    server.Get("/api/v1/certificates", limited(kOtherBodyLimit, [this](const Request &, Response &response) {
                   send(response, getCertificates(-1));
               }));
    server.Delete(R"(/api/v1/certificates/([0-9]+))",
                  limited(kOtherBodyLimit, [this](const Request &request, Response &response) {
                      int id = 0;
                      send(response, parseId(request.matches[1], id) ? deleteCertificates(id) : sendStatus(400));
                  }));
    server.Delete("/api/v1/certificates", limited(kOtherBodyLimit, [this](const Request &, Response &response) {
                      send(response, deleteCertificates(-1));
                  }));
}

std::string RestServer::echo(const httplib::Request &request, const char *method)
{
    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    document.AddMember("query", rapidjson::Value(method, a), a);
    rapidjson::Value data(rapidjson::kObjectType);
    data.AddMember("date", rapidjson::Value(timestamp().c_str(), a), a);
    for (const auto &[name, value] : queryInOrder(request.target))
        data.AddMember(rapidjson::Value(name.c_str(), a), rapidjson::Value(value.c_str(), a), a);
    if (!request.body.empty() &&
        request.get_header_value("Content-Type").find("application/json") != std::string::npos) {
        rapidjson::Document body;
        body.Parse(request.body.c_str(), request.body.size());
        if (!body.HasParseError() && body.IsObject()) {
            for (auto &member : body.GetObject()) {
                if (!data.HasMember(member.name))
                    data.AddMember(rapidjson::Value(member.name, a), rapidjson::Value(member.value, a), a);
            }
        }
    }
    document.AddMember("data", data, a);
    return jsonText(document);
}

}  // namespace Verano
