// Downloads and uploads asked by the ACS double, fetched from real servers (lighttpd with
// Digest, vsftpd through busybox's ftpget), applied through the stand-ins and reported by a
// TransferComplete each.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tessaly_run.h"
#include "transfer_fixture.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/RunRoot.h"

using namespace tr069_test;

namespace {

// A one-answer HTTP server on loopback: records each request (head and body) and answers it with
// the status of its path ("/s404/..." 404, "/s401/..." a Digest challenge, else 201).
class CaptureServer {
public:
    bool ok() const { return m_server.ok(); }
    std::string url(const std::string &path) const { return m_server.url(path); }
    // Returns a copy taken under the lock, since the server's thread may be adding a request
    // meanwhile.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_requests;
    }

private:
    void serve(int c)
    {
        std::string in;
        char buf[4096];
        // The length to read is unknown until the head is complete, and npos keeps the loop
        // reading until then. It is then set once: with the blank line at offset 200 and a
        // Content-Length of 50, the request is whole at 200 + 4 + 50 = 254 bytes.
        size_t need = std::string::npos;
        while (in.size() < need) {
            pollfd q = {c, POLLIN, 0};
            // A client that sends nothing for 5 s ends the reading, so a request that stays
            // incomplete cannot hold the server's only thread. What came so far is still recorded
            // and answered.
            if (poll(&q, 1, 5000) <= 0)
                break;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            in.append(buf, (size_t)n);
            size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                // The 16 skipped below are the characters of "Content-Length: ", matched in
                // exactly this spelling. Without the header the request is taken to end with its
                // head.
                size_t cl = in.find("Content-Length: ");
                need = end + 4 + (cl != std::string::npos ? std::stoul(in.substr(cl + 16)) : 0);
            }
        }
        {
            // The request is recorded before the answer goes out, so a test that has seen the
            // upload's TransferComplete finds its request in the list. The lock is released before
            // the write, which may block.
            std::lock_guard<std::mutex> l(m_mutex);
            m_requests.push_back(in);
        }
        std::string answer;
        if (in.find(" /s404/") != std::string::npos)
            answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else if (in.find(" /s401/") != std::string::npos)
            answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cap\", qop=\"auth\", "
                     "nonce=\"abcdef0123456789\", opaque=\"00ff\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            answer = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ssize_t w = write(c, answer.data(), answer.size());
        (void)w;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    // Must stay the last member. Its constructor starts the thread that calls serve, which uses
    // the mutex and the list, so both must exist by then; its destructor, run first, joins that
    // thread before they go.
    LoopbackServer m_server{[this](int c) { serve(c); }};
};

// The argument vectors an FTP stand-in recorded, the private local file's path shown as LOCAL.
std::vector<std::string> ftpVectors(TessalyRun &run, const std::string &program)
{
    std::vector<std::string> out;
    std::istringstream in(phone_test::readFile(run.path("/tmp/" + program + ".log")));
    // One recorded call per line. The local file's name is replaced because the expected vectors
    // are fixed strings; only a quoted argument that begins with /tmp/ is touched, so a remote
    // path such as "upload/cfg.tgz" stays as it was given.
    for (std::string line; std::getline(in, line);)
        out.push_back(std::regex_replace(line, std::regex("\"/tmp/[^\"]*\""), "\"LOCAL\""));
    return out;
}

bool has(const std::vector<std::string> &items, const std::string &item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// One session asks for all the downloads, and each row is judged by its own TransferComplete. The
// sizes decide several rows: cfg.tgz has 1000 bytes over HTTP and matches the 1000 asked in
// "digest", short.bin has 999 and the FTP cfg.tgz 700, so both end with 9018 against 1000. A size
// of 0, as in "target", makes no such demand.
TEST(TessalyTransfer, DownloadsEndWithTheirTransferComplete)
{
    // Has to come before anything that listens or connects: the servers and daemons below use the
    // loopback of the namespace entered here. When there is none, the macro returns from the test
    // as skipped.
    ISOLATE();
    Servers s;
    // start() returns the reason for a failure and an empty string on success, so comparing it
    // with "" prints that reason.
    ASSERT_EQ("", s.start());
    struct Row {
        std::string key, request, expected;
    } rows[] = {
        {"digest", download("digest", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "fs-pw", 1000),
         "digest|0|Download Complete"},
        {"badpw", download("badpw", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "wrong"),
         "badpw|9019|File server authentication failed"},
        {"nouser", download("nouser", config_type, s.httpUrl("/secure/cfg.tgz")),
         "nouser|9019|File server authentication failed"},
        {"missing", download("missing", config_type, s.httpUrl("/secure/none.tgz"), "fs-user", "fs-pw"),
         "missing|9010|File not found"},
        {"short", download("short", config_type, s.httpUrl("/secure/short.bin"), "fs-user", "fs-pw", 1000),
         "short|9018|Size of downloaded file are diffrent then FileSize parameter"},
        {"target", download("target", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "fs-pw", 0, "../../etc/x"),
         "target|0|Download Complete"},
        {"ftp", download("ftp", config_type, s.ftpUrl("/cfg.tgz"), "anonymous", "a@b"), "ftp|0|Download Complete"},
        {"ftpshort", download("ftpshort", config_type, s.ftpUrl("/cfg.tgz"), "anonymous", "a@b", 1000),
         "ftpshort|9018|Size of downloaded file are diffrent then FileSize parameter"},
        {"ftp550", download("ftp550", config_type, s.ftpUrl("/none.tgz"), "anonymous", "a@b"),
         "ftp550|9010|File not found"},
        {"ftp530", download("ftp530", config_type, s.ftpUrl("/cfg.tgz"), "bob", "pw"),
         "ftp530|9019|File server authentication failed"},
        {"ftpname", download("ftpname", config_type, "ftp://localhost/cfg.tgz"), "ftpname|9010|"},
        {"ftpopt", download("ftpopt", config_type, s.ftpUrl("/-cfg.tgz")), "ftpopt|9010|"},
        {"scheme", download("scheme", config_type, "tftp://127.0.0.1/cfg.tgz"), "scheme|9010|"},
    };
    std::string requests;
    for (const Row &r : rows)
        requests += (requests.empty() ? "" : ", ") + r.request;
    Env e;
    // The rows share the first session's request list; the empty session after it asks for
    // nothing, which leaves the later sessions to the reports.
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" + requests + "]}, {}]"));
    // The stand-in applies nothing of the test's files, it answers as told.
    phone_test::writeFile(e.run.path("/tmp/control.exit"), "0\n");
    ASSERT_TRUE(e.run.startTessaly());
    // Thirteen transfers, one after another, each reported in a session of its own: on a loaded
    // machine that takes longer than a minute, so the wait is bounded by the test's own limit.
    std::map<std::string, std::string> got;
    // The result is not checked here, so that a timeout still shows which rows failed: a key
    // without a TransferComplete reads as an empty string in the loop below and differs from its
    // expected text. completes() is keyed, so a report sent twice does not count as two rows.
    phone_test::waitFor([&] { return (got = completes(e.run)).size() >= std::size(rows); }, kBatchMs, 100);
    for (const Row &r : rows)
        EXPECT_EQ(r.expected, got[r.key]) << r.key;
    // What ftpget was given (the password never in the clear, not even to the stand-in's record);
    // the refused URLs never reached it.
    const std::string port = std::to_string(s.ftp.port());
    // Three distinct vectors stand for four calls, because "ftp" and "ftpshort" fetch the same
    // file with the same login and differ only in the size they demand.
    std::vector<std::string> vectors = ftpVectors(e.run, "ftpget");
    for (const std::string &v :
         {"[\"-u\", \"anonymous\", \"-p\", \"******\", \"-P\", \"" + port + "\", \"127.0.0.1\", \"LOCAL\", \"cfg.tgz\"]",
          "[\"-u\", \"anonymous\", \"-p\", \"******\", \"-P\", \"" + port + "\", \"127.0.0.1\", \"LOCAL\", \"none.tgz\"]",
          "[\"-u\", \"bob\", \"-p\", \"******\", \"-P\", \"" + port + "\", \"127.0.0.1\", \"LOCAL\", \"cfg.tgz\"]"})
        EXPECT_TRUE(has(vectors, v)) << v << "\n" << ::testing::PrintToString(vectors);
    // The count is what shows that "ftpname" and "ftpopt" started no ftpget: the four calls are
    // those of "ftp", "ftpshort", "ftp550" and "ftp530".
    EXPECT_EQ(4u, vectors.size()) << ::testing::PrintToString(vectors);

    // The three good configuration downloads were imported; nothing was rebooted, nothing
    // written where TargetFileName pointed, and no entry is left.
    std::string control = phone_test::readFile(e.run.path("/tmp/control.log"));
    size_t imports = 0;
    // Counts the import calls in the control record; at++ moves past the start of the last match
    // so that the next search cannot find it again.
    for (size_t at = 0; (at = control.find("configuration\", \"import", at)) != std::string::npos; at++)
        imports++;
    // The three are "digest", "target" and "ftp". The rows that ended with an error must not have
    // reached the import, so a higher count means that a rejected file was applied.
    EXPECT_EQ(3u, imports) << control;
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/reboot.log")));
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/etc/x")));
    // Polled, because the double can hold the last TransferComplete a moment before Tessaly has
    // dealt with the response and removed its queue.
    EXPECT_TRUE(phone_test::waitFor([&] { return !phone_test::fileExists(e.run.path("/etc/tessaly/.tr069_que")); }, 5000));
    EXPECT_EQ(std::string::npos, e.run.log().find("fs-pw")) << "passwords never reach the trace";
    EXPECT_NE(std::string::npos, e.run.log().find("-p ******"));
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// The file itself could be fetched, as the same URL and login succeed in the download table; only
// the have_active_calls marker makes this transfer end with 9010.
TEST(TessalyTransfer, ActiveCallsKeepTheDownloadFromBeingApplied)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("busy", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "fs-pw") + "]}, {}]"));
    // The marker has to be in place before Tessaly starts, since the download is asked in its
    // first session.
    phone_test::writeFile(e.run.path("/tmp/have_active_calls"), "");
    ASSERT_TRUE(e.run.startTessaly());
    std::map<std::string, std::string> got;
    ASSERT_TRUE(phone_test::waitFor([&] { return (got = completes(e.run)).count("busy"); }, 30000, 100)) << e.run.log();
    EXPECT_EQ("busy|9010|Active calls detected", got["busy"]);
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/control.log")));
}

// Two runs of Tessaly share one run root, and the queue file carries the transfer from the first
// to the second. The image is reported before the reboot and again after the restart, and only
// then does the entry go.
TEST(TessalyTransfer, FirmwareRebootsAndIsReportedAgainAfterTheRestart)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("fw", firmware_type, s.httpUrl("/secure/fw.bin"), "fs-user", "fs-pw", 4096) + "]}, {}]"));
    // The `control` stand-in takes the image as the board's tool does.
    ASSERT_TRUE(e.run.startTessaly());
    // Waits for the reboot and not for the report. The TransferComplete is then checked without a
    // wait of its own, which holds the order: it must have reached the double before the reboot is
    // asked for.
    ASSERT_TRUE(phone_test::waitFor([&] { return phone_test::fileExists(e.run.path("/tmp/reboot.log")); }, 30000))
        << e.run.log();
    EXPECT_EQ("fw|0|Download Complete", completes(e.run)["fw"]);
    EXPECT_NE(std::string::npos, phone_test::readFile(e.run.path("/tmp/control.log")).find("\"firmware\", \"update\""));
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/control.refused")))
        << phone_test::readFile(e.run.path("/tmp/control.refused"));
    EXPECT_EQ("need reboot", phone_test::readFile(e.run.path("/tmp/.zd57.status")));
    // The entry stays, done, for the next start.
    std::string queue = phone_test::readFile(e.run.path("/etc/tessaly/.tr069_que"));
    // Asserted, not just expected, because the next line reads the byte at 1660 and needs the full
    // entry to be there.
    ASSERT_EQ(1924u, queue.size());
    EXPECT_EQ(1, queue[1660]);

    e.run.signal(SIGTERM);
    // The first Tessaly must have ended, and with code 0, before a second one starts on the same
    // queue file; exitCode gives -1 if it is still running after 10 s.
    ASSERT_EQ(0, e.run.exitCode(10000));
    // Taken while no Tessaly runs, so whatever arrives beyond this number was sent by the second
    // one. completes() could not tell the two apart, as both reports have the key "fw" and the
    // same text.
    size_t before = e.run.acs().receivedOf("TransferComplete").size();
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(phone_test::waitFor(
        [&] { return e.run.acs().receivedOf("TransferComplete").size() > before; }, 30000)) << e.run.log();
    std::vector<Exchange> all = e.run.acs().receivedOf("TransferComplete");
    EXPECT_EQ("fw|0|Download Complete", all.back().items[0]);
    EXPECT_TRUE(phone_test::waitFor([&] { return !phone_test::fileExists(e.run.path("/etc/tessaly/.tr069_que")); }, 5000));
}

// The rows go to three servers: lighttpd and vsftpd show what is stored, and the capture server
// shows the exact bytes sent and supplies the 404 and 401 answers. "put" and "again" use one URL
// on purpose, so that the second replaces the file of the first.
TEST(TessalyTransfer, UploadsEndWithTheirTransferComplete)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    // Declared before the Env, so it is destroyed after it and still answers while Tessaly is
    // being stopped.
    CaptureServer capture;
    ASSERT_TRUE(capture.ok());
    struct Row {
        std::string key, request, expected;
    } rows[] = {
        {"put", upload("put", s.httpUrl("/secure/upload/a.tgz"), "fs-user", "fs-pw"), "put|0|Upload Complete"},
        {"again", upload("again", s.httpUrl("/secure/upload/a.tgz"), "fs-user", "fs-pw"), "again|0|Upload Complete"},
        {"head", upload("head", capture.url("/in/cfg.tgz")), "head|0|Upload Complete"},
        {"missing", upload("missing", capture.url("/s404/cfg.tgz")), "missing|9011|File not found"},
        {"refused", upload("refused", capture.url("/s401/cfg.tgz"), "u", "p"), "refused|9011|Authentication failed"},
        {"scheme", upload("scheme", "gopher://127.0.0.1/x"), "scheme|9011|"},
        {"ftpput", upload("ftpput", s.ftpUrl("/upload/cfg.tgz"), "anonymous", "a@b"), "ftpput|0|Upload Complete"},
        {"ftp530", upload("ftp530", s.ftpUrl("/upload/other.tgz"), "bob", "pw"), "ftp530|9011|Authentication failed"},
    };
    std::string requests;
    for (const Row &r : rows)
        requests += (requests.empty() ? "" : ", ") + r.request;
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" + requests + "]}, {}]"));
    mkdir(e.run.path("/etc/config").c_str(), 0755);
    phone_test::writeFile(e.run.path("/etc/config/a.conf"), "x=1\n");
    ASSERT_TRUE(e.run.startTessaly());
    std::map<std::string, std::string> got;
    phone_test::waitFor([&] { return (got = completes(e.run)).size() >= std::size(rows); }, kBatchMs, 100);
    for (const Row &r : rows)
        EXPECT_EQ(r.expected, got[r.key]) << r.key;

    // vsftpd stored the anonymous upload; the remote path is the URL's, relative to the login.
    EXPECT_TRUE(phone_test::fileExists(s.ftp.docRoot() + "/upload/cfg.tgz"));
    // The login as bob was refused, so nothing may be stored under the name that upload asked for.
    EXPECT_FALSE(phone_test::fileExists(s.ftp.docRoot() + "/upload/other.tgz"));
    const std::string port = std::to_string(s.ftp.port());
    // Compares the whole record, so the order and the number of calls count as well. ftpput takes
    // the remote name before the local one, the reverse of ftpget above.
    EXPECT_EQ((std::vector<std::string>{"[\"-u\", \"anonymous\", \"-p\", \"******\", \"-P\", \"" + port +
                                            "\", \"127.0.0.1\", \"upload/cfg.tgz\", \"LOCAL\"]",
                                        "[\"-u\", \"bob\", \"-p\", \"******\", \"-P\", \"" + port +
                                            "\", \"127.0.0.1\", \"upload/other.tgz\", \"LOCAL\"]"}),
              ftpVectors(e.run, "ftpput"));

    // lighttpd stored the archive; the first PUT created it (201), the second replaced it (204).
    struct stat st;
    // Asserted because st holds nothing usable when stat fails.
    ASSERT_EQ(0, stat((s.http.docRoot() + "/secure/upload/a.tgz").c_str(), &st));
    EXPECT_GT(st.st_size, 0);
    EXPECT_TRUE(s.http.waitAccessLog("\"PUT /secure/upload/a.tgz HTTP/1.1\" 201")) << s.http.accessLog();
    EXPECT_TRUE(s.http.waitAccessLog("\"PUT /secure/upload/a.tgz HTTP/1.1\" 204")) << s.http.accessLog();

    // The PUT head as the capture server received it, alone on its connection.
    std::vector<std::string> seen = capture.requests();
    std::string head;
    for (const std::string &r : seen)
        if (r.find("/in/cfg.tgz") != std::string::npos)
            head = r;
    ASSERT_FALSE(head.empty());
    // The length is worked out from the body that arrived, so the comparison below checks the
    // announced Content-Length against the real one: 1254 bytes with the blank line at 250 give
    // 1254 - 250 - 4 = 1000.
    std::string length = std::to_string(head.size() - head.find("\r\n\r\n") - 4);
    EXPECT_EQ("PUT /in/cfg.tgz HTTP/1.1\r\nHost: 127.0.0.1:" + capture.url("").substr(17) +
                  "\r\nUser-Agent: Halvorin-TR069Stack/1.1\r\nConnection: keep-alive\r\nContent-Type: text/xml\r\n"
                  "Content-Length: " + length + "\r\n\r\n",
              head.substr(0, head.find("\r\n\r\n") + 4));
    // The refused upload answered the challenge once with Digest, then gave up.
    size_t challenged = 0, digest = 0;
    for (const std::string &r : seen)
        if (r.find("/s401/") != std::string::npos) {
            challenged++;
            digest += r.find("Authorization: Digest ") != std::string::npos;
        }
    // The capture server answers 401 on this path whatever the credentials are. Two requests
    // therefore mean one try without Digest and one with it; a third would mean that the client
    // keeps answering a challenge it has already failed.
    EXPECT_EQ(2u, challenged);
    EXPECT_EQ(1u, digest);
    // Position 0 means that the request starts with the method, so a probing GET or HEAD ahead of
    // an upload would fail here.
    for (const std::string &r : seen)
        EXPECT_EQ(0u, r.find("PUT ")) << "nothing but the PUT is sent";
}

TEST(TessalyTransfer, HttpsVerifiesTheServer)
{
    ISOLATE();
    phone_test::RunRoot dir{"tr069-https", {"/tls", "/https"}};
    phone_test::TestCertificates certs(dir.path("/tls"));
    ASSERT_EQ("", certs.make());
    phone_test::HttpsServer https(dir.path("/https"));
    ASSERT_EQ("", https.start(certs.serverCertificate(), certs.serverKey()));
    https.putFile("cfg.tgz", std::string(500, 'z'));
    const std::string port = std::to_string(https.port());
    // OpenSSL takes its trusted CAs from the file this variable names. Tessaly inherits it as a
    // child process, so it has to be set before startTessaly; it is removed from the test's own
    // environment right after, so that later tests do not inherit it.
    setenv("SSL_CERT_FILE", certs.caFile().c_str(), 1);
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("trusted", config_type, "https://127.0.0.1:" + port + "/cfg.tgz", "", "", 500) + ", " +
                        download("misnamed", config_type, "https://localhost:" + port + "/cfg.tgz") + "]}, {}]"));
    // The stand-in applies nothing of the test's files, it answers as told.
    phone_test::writeFile(e.run.path("/tmp/control.exit"), "0\n");
    ASSERT_TRUE(e.run.startTessaly());
    unsetenv("SSL_CERT_FILE");
    std::map<std::string, std::string> got;
    phone_test::waitFor([&] { return (got = completes(e.run)).size() >= 2; }, 30000, 100);
    EXPECT_EQ("trusted|0|Download Complete", got["trusted"]);
    EXPECT_EQ("misnamed|9010|", got["misnamed"]) << "a certificate for another host name is refused";
}

// The server and its certificate are set up as in the test above, and the URL uses the address
// that was accepted there. Only the trusted CA differs, so the failure comes from the
// certificate's issuer.
TEST(TessalyTransfer, HttpsRefusesAServerOfAnotherCa)
{
    ISOLATE();
    phone_test::RunRoot dir{"tr069-https", {"/tls", "/https"}};
    phone_test::TestCertificates certs(dir.path("/tls"));
    ASSERT_EQ("", certs.make());
    phone_test::HttpsServer https(dir.path("/https"));
    ASSERT_EQ("", https.start(certs.serverCertificate(), certs.serverKey()));
    https.putFile("cfg.tgz", std::string(500, 'z'));
    // The CA file given here is not the one that signed the server's certificate.
    setenv("SSL_CERT_FILE", certs.otherCaFile().c_str(), 1);
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("other", config_type, "https://127.0.0.1:" + std::to_string(https.port()) + "/cfg.tgz") +
                        "]}, {}]"));
    ASSERT_TRUE(e.run.startTessaly());
    unsetenv("SSL_CERT_FILE");
    std::map<std::string, std::string> got;
    phone_test::waitFor([&] { return (got = completes(e.run)).size() >= 1; }, 30000, 100);
    EXPECT_EQ("other|9010|", got["other"]);
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/control.log"))) << "nothing applied";
}

namespace {

// Seconds since the epoch of an ISO time element in an envelope ("<Name>2026-01-02T03:04:05").
long timeOf(const std::string &envelope, const std::string &element)
{
    std::smatch m;
    // The ">" ties the match to the end of the opening tag, whatever attributes or prefix stand
    // before the value. An element that is missing or has another format gives -1.
    if (!std::regex_search(envelope, m, std::regex(element + ">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)")))
        return -1;
    struct tm t = {};
    strptime(m[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    // The fields are taken as UTC, and anything after the seconds, such as a zone, is left out.
    // Results are therefore fit for differences between times written in the same zone.
    return (long)timegm(&t);
}

}  // namespace

// DelaySeconds holds the start back; a TransferComplete answered 500 is sent again by the next
// session, and only its TransferCompleteResponse clears the transfer's events.
TEST(TessalyTransfer, DelayedDownloadAndTheTransferCompleteUntilItIsAnswered)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    std::string request = download("late", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "fs-pw", 1000);
    // Slips the delay in before the closing brace, so a request ending in "target": ""} now ends
    // in "target": "", "delay": 2}.
    request.insert(request.size() - 1, ", \"delay\": 2");
    Env e;
    // The sessions are used in order: the first asks for the download, the second answers the
    // TransferComplete with 500, the third accepts it, and the fourth asks for nothing. The Inform
    // indexes below, counted from 0, follow this list.
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" + request +
                        "]}, {\"transfer_complete\": \"500\"}, {\"transfer_complete\": \"ok\"}, {}]"));
    // The stand-in applies nothing of the test's files, it answers as told.
    phone_test::writeFile(e.run.path("/tmp/control.exit"), "0\n");
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(phone_test::waitFor([&] { return completes(e.run).count("late"); }, 30000, 100)) << e.run.log();
    EXPECT_EQ("late|0|Download Complete", completes(e.run)["late"]);
    std::vector<Exchange> informs = e.run.acs().receivedOf("Inform");
    std::vector<Exchange> sent = e.run.acs().receivedOf("TransferComplete");
    ASSERT_FALSE(informs.empty());
    // Just one so far: the report that was answered 500 has not been repeated before the next
    // session is asked for.
    ASSERT_EQ(1u, sent.size());
    // The first Inform goes out before the ACS can ask for the download, so its CurrentTime is at
    // or before the moment the delay starts to run. Both times are Tessaly's own, in whole
    // seconds.
    long asked = timeOf(informs[0].envelope, "CurrentTime"), started = timeOf(sent[0].envelope, "StartTime");
    ASSERT_GT(asked, 0);
    EXPECT_GE(started - asked, 2) << "the download began before its DelaySeconds had passed";

    // Opens the third session at once, the one that accepts the report.
    ASSERT_TRUE(kickConnectionRequest());
    std::vector<std::string> events = e.run.informEvents(2);
    // Sorted because the test fixes which events are sent, not their order.
    std::sort(events.begin(), events.end());
    // The two transfer events are back because the 500 did not count as an answer; the connection
    // request adds only its own.
    EXPECT_EQ((std::vector<std::string>{"6 CONNECTION REQUEST|", "7 TRANSFER COMPLETE|", "M Download|late"}), events)
        << e.run.log();
    // The report follows the Inform within the same session, so having the Inform does not yet
    // mean that the TransferComplete is in.
    ASSERT_TRUE(phone_test::waitFor([&] { return e.run.acs().receivedOf("TransferComplete").size() == 2; }, 10000));
    EXPECT_EQ("late|0|Download Complete", e.run.acs().receivedOf("TransferComplete")[1].items[0]);
    ASSERT_TRUE(kickConnectionRequest());
    // With the report accepted in the third session, the fourth Inform carries the connection
    // request alone; a transfer event still listed here would mean that it outlived its response.
    EXPECT_EQ(std::vector<std::string>{"6 CONNECTION REQUEST|"}, e.run.informEvents(3)) << e.run.log();
    EXPECT_EQ(2u, e.run.acs().receivedOf("TransferComplete").size());
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}
