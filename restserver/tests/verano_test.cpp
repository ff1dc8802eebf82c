// Verano over HTTPS: authentication, the test endpoint, the server's life and the JSON
// documents compared with golden texts.
#include "VeranoFixture.h"
#include "testing/Ports.h"

using namespace verano_test;

namespace {

// Runs the real server against a configuration daemon and checks what a client sees. The fixture
// stores the password, starts the programs and sends the requests; replies are compared by code,
// headers and body, with times masked as "<time>", the form this helper builds. Tests that change
// a setting wait for the matching log line before they go on, because the change reaches the
// server asynchronously. The tests also cover body limits, memory use, switching the server on and
// off, and a failed start.
std::string status(const char *text)
{
    return std::string("{\n    \"status\": \"") + text + "\",\n    \"timestamp\": \"<time>\"\n}\n";
}

TEST_F(VeranoTest, RequestsAnsweredWithTheirDocuments)
{
    startVerano(encrypted(kPassword));
    // In the POST case the query has a=1 and the body a=2 and c=true: the reply shows a as "1", so
    // the query wins and the body only adds new names. A body that is no object, or does not
    // parse, is ignored and still gets 200. The id 99999999999 is above 4294967295, hence 400 and
    // not 404.
    struct Case {
        const char *label, *method, *path, *user, *password;
        std::vector<std::string> extra;
        int code;
        std::string body;  // timestamps masked
    } const cases[] = {
        {"no credentials", "GET", "/api/test", "", "", {}, 401, status("401 Unauthorized")},
        {"user Admin", "GET", "/", "Admin", kPassword, {}, 401, status("401 Unauthorized")},
        {"wrong password", "GET", "/", "admin", "Adm1n pas", {}, 401, status("401 Unauthorized")},
        {"GET test", "GET", "/api/test?a=1&b=x", "admin", kPassword, {}, 200,
         "{\n    \"query\": \"GET\",\n    \"data\": {\n        \"date\": \"<time>\",\n        \"a\": \"1\",\n"
         "        \"b\": \"x\"\n    }\n}\n"},
        {"POST test with a JSON body", "POST", "/api/test?a=1", "admin", kPassword,
         {"-H", "Content-Type: application/json", "--data", "{\"a\": 2, \"c\": true}"}, 200,
         "{\n    \"query\": \"POST\",\n    \"data\": {\n        \"date\": \"<time>\",\n        \"a\": \"1\",\n"
         "        \"c\": true\n    }\n}\n"},
        {"POST test with a body that is no object", "POST", "/api/test?z=%20y", "admin", kPassword,
         {"-H", "Content-Type: application/json", "--data", "[1]"}, 200,
         "{\n    \"query\": \"POST\",\n    \"data\": {\n        \"date\": \"<time>\",\n        \"z\": \" y\"\n"
         "    }\n}\n"},
        {"POST test with a body that does not parse", "POST", "/api/test", "admin", kPassword,
         {"-H", "Content-Type: application/json", "--data", "{\"a\": "}, 200,
         "{\n    \"query\": \"POST\",\n    \"data\": {\n        \"date\": \"<time>\"\n    }\n}\n"},
        {"root", "GET", "/", "admin", kPassword, {}, 200, "Use /api/test endpoint.\n"},
        {"no such route", "GET", "/api/v1/cert", "admin", kPassword, {}, 404, ""},
        {"id over 32 bits", "GET", "/api/v1/certificates/99999999999", "admin", kPassword, {}, 400,
         status("400 Bad Request")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HttpReply reply = request(c.method, c.path, c.user, c.password, c.extra);
        EXPECT_EQ(c.code, reply.code);
        EXPECT_EQ(c.body, masked(reply.body));
        EXPECT_NE(std::string::npos, reply.headers.find("Access-Control-Allow-Origin: *")) << reply.headers;
        // Compares two truth values: the challenge header must be there on a 401 and must be
        // absent on every other code.
        EXPECT_EQ(c.code == 401, reply.headers.find("WWW-Authenticate: Basic realm=") != std::string::npos)
            << reply.headers;
    }
    // The timestamp is UTC with its Z.
    HttpReply reply = request("GET", "/api/test");
    char now[32];
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // The text stops after the hour, so minutes passing between the reply and this clock reading
    // do not matter.
    std::strftime(now, sizeof(now), "%Y-%m-%dT%H:", &utc);
    EXPECT_NE(std::string::npos, reply.body.find(now)) << reply.body;
    // The plain password must not show up in the server's log.
    EXPECT_EQ(std::string::npos, m_verano.output().find(kPassword));
}

TEST_F(VeranoTest, NoUsablePasswordRefusesEveryRequest)
{
    for (const std::string &stored : {std::string(), std::string("bm90IGEgY2lwaGVy")}) {
        SCOPED_TRACE(stored.empty() ? "unset" : "not decryptable");
        // The stored password is handed over at start, so each round needs both programs stopped
        // first.
        m_verano.stop();
        m_configd.stop();
        startVerano(stored);
        for (const char *path : {"/", "/api/test", "/api/v1/certificates"}) {
            // The empty password is tried too: with none stored, it must not count as a match.
            // That makes six refusals a round, against the single log lines counted below.
            for (const char *password : {"", kPassword})
                EXPECT_EQ(401, request("GET", path, "admin", password).code) << path;
        }
    }
    // Logged once for the text that cannot be decrypted, and once while none is set, not once
    // per request.
    EXPECT_EQ(1u, countOf(m_verano.output(), "Administrator password cannot be decrypted"));
    EXPECT_EQ(1u, countOf(m_verano.output(), "Requests refused: no administrator password is set"));
}

// Peak resident memory of a process in kB (VmHWM).
long peakMemoryKb(pid_t pid)
{
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    // Skips the 6 characters of the label; atol then passes over the blanks and stops before the
    // unit. A missing entry gives -1, which callers must rule out before they subtract.
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

TEST_F(VeranoTest, BodiesPastTheirRoutesLimitAreRefusedUnread)
{
    startVerano(encrypted(kPassword));
    // The server's own size as it started (an emulator running it adds its own).
    const long started = peakMemoryKb(m_verano.pid());
    ASSERT_GT(started, 0);
    const std::string dir = rootPath("/bodies");
    runCommand({"mkdir", "-p", dir});
    // A JSON object padded with blanks to the size.
    auto json = [&](size_t size) {
        const std::string path = dir + "/" + std::to_string(size) + ".json";
        std::string text = "{\"a\": 1}";
        // The object is 8 characters long, so a size of 100 adds 92 blanks. A size below 8 would
        // cut the object and spoil the JSON.
        text.resize(size, ' ');
        writeFile(path, text);
        return "@" + path;
    };
    const std::string big = dir + "/big.json", mb = dir + "/1M.json";
    // truncate sets the length without writing data, so the 64 MB file is quick to make. It holds
    // zero bytes, not JSON, which is enough for a body that must be refused by its size.
    ASSERT_TRUE(runCommand({"truncate", "-s", "64M", big}));
    ASSERT_TRUE(runCommand({"truncate", "-s", "1M", mb}));
    const std::vector<std::string> asJson = {"-H", "Content-Type: application/json", "--data-binary"};
    auto with = [](std::vector<std::string> head, const std::string &tail) {
        head.push_back(tail);
        return head;
    };
    // The limit itself passes: 65536 bytes get 200 and 65537 get 413. An unknown path gives 404
    // for 100 bytes but 413 for 1 MB, so size is judged there too. The gzip case sends plain JSON
    // and is refused for its header alone.
    struct Case {
        const char *label, *method, *path;
        std::vector<std::string> extra;
        int code;
    } const cases[] = {
        {"test endpoint at its limit", "POST", "/api/test", with(asJson, json(64 * 1024)), 200},
        {"test endpoint past its limit", "POST", "/api/test", with(asJson, json(64 * 1024 + 1)), 413},
        {"test endpoint, 64 MB", "POST", "/api/test", with(asJson, "@" + big), 413},
        {"upload past its limit", "PUT", "/api/v1/certificates", {"-F", "certificate=@" + mb + ";filename=big.pem"},
         413},
        {"removal of all with a body", "DELETE", "/api/v1/certificates", with(asJson, json(4 * 1024 + 1)), 413},
        {"removal of one with a body", "DELETE", "/api/v1/certificates/1", with(asJson, json(4 * 1024 + 1)), 413},
        {"no such route, small body", "POST", "/api/nothing", with(asJson, json(100)), 404},
        {"no such route, 1 MB", "POST", "/api/nothing", with(asJson, "@" + mb), 413},
        {"chunked body", "POST", "/api/test",
         {"-H", "Content-Type: application/json", "-H", "Transfer-Encoding: chunked", "--data-binary", json(100)}, 411},
        {"POST without a length", "POST", "/api/test", {"-H", "Content-Type: application/json"}, 411},
        {"gzip-coded body", "POST", "/api/test",
         {"-H", "Content-Type: application/json", "-H", "Content-Encoding: gzip", "--data-binary", json(100)}, 415},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HttpReply reply = request(c.method, c.path, "admin", kPassword, c.extra);
        EXPECT_EQ(c.code, reply.code);
        // Finding the member in the reply proves that the padded body was read to its end and
        // parsed. Refusals carry no body; that of the 404 is not checked.
        if (c.code == 200) {
            EXPECT_NE(std::string::npos, reply.body.find("\"a\": 1")) << reply.body;
        } else if (c.code != 404) {
            EXPECT_EQ("", reply.body);
        }
    }
    // The 64 MB body went by without being kept.
    const long peak = peakMemoryKb(m_verano.pid());
    // A failed reading of -1 would make the difference below negative and let it pass.
    EXPECT_GT(peak, 0);
    // The peak never falls, so one reading after all requests is enough. The bound of 32 MB is
    // half the large body, so keeping that body in memory would exceed it.
    EXPECT_LT(peak - started, 32 * 1024) << "started at " << started << " kB";
    EXPECT_EQ(200, request("GET", "/api/test").code);
}

TEST_F(VeranoTest, EnableStartsAndStopsTheServerAndPasswordsApplyAtTheNextRequest)
{
    startVerano(encrypted(kPassword));
    ASSERT_EQ(200, request("GET", "/").code);

    // The daemon sends a changed node whole: a change beside it carries Enable "true" again.
    setConfig("config.System.Verano", "Note", "1");
    // The 2 asks for the second such line, as the first came from the start. Without the wait, the
    // count below could be taken before the change arrived.
    ASSERT_TRUE(m_verano.waitOutput("Apply section config.System.Verano", 5000, 2));
    EXPECT_EQ(1u, countOf(m_verano.output(), "Verano server started"));
    EXPECT_EQ(200, request("GET", "/").code);

    setConfig("config.System.Passwords", "AdminPassword", encrypted("new one"));
    ASSERT_TRUE(m_verano.waitOutput("Apply section config.System.Passwords", 5000, 2));
    // The server was not restarted, yet the old password fails at once and the new one works.
    EXPECT_EQ(401, request("GET", "/").code);
    EXPECT_EQ(200, request("GET", "/", "admin", "new one").code);

    setConfig("config.System.Verano", "Enable", "false");
    ASSERT_TRUE(m_verano.waitOutput("Verano server stopped", 5000));
    EXPECT_EQ(-1, request("GET", "/", "admin", "new one").code) << "nothing listens";
    setConfig("config.System.Verano", "Note", "2");  // "false" again: harmless
    // Stopping a stopped server logs the line again, so a second one shows that the repeated
    // "false" was handled.
    ASSERT_TRUE(m_verano.waitOutput("Verano server stopped", 5000, 2));

    setConfig("config.System.Verano", "Enable", "true");
    ASSERT_TRUE(m_verano.waitOutput("Verano server started on 0.0.0.0:8443", 5000, 2));
    // Polls every 50 ms for up to 5 seconds, so the first request may fail without failing the
    // test.
    EXPECT_TRUE(waitFor([&] { return request("GET", "/", "admin", "new one").code == 200; }, 5000, 50));

    m_verano.signal(SIGTERM);
    int s = m_verano.wait(5000);
    // Tells a normal exit from death by the signal itself; only then does the exit status mean
    // anything.
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(0, WEXITSTATUS(s));
}

TEST_F(VeranoTest, MissingIdentityFailsToListen)
{
    // The identity has to be gone before the server is enabled, so the program starts with "false"
    // and is switched on afterwards.
    std::remove(rootPath("/etc/certificates/agent.pem").c_str());
    startVerano(encrypted(kPassword), "false");
    setConfig("config.System.Verano", "Enable", "true");
    ASSERT_TRUE(m_verano.waitOutput("Verano server startup error", 5000));
    // The error is logged after the listener gave up, so nothing may accept now.
    EXPECT_FALSE(tcpPortOpen(8443));
    // A failed listen must not end the program.
    EXPECT_TRUE(m_verano.running());
}

}  // namespace
