// What a transfer leaves behind and what it sends: downloads stopped past their bound, the
// imported archive and the private folders gone, uploads with nothing prepared never sent.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "transfer_fixture.h"

using namespace tr069_test;

namespace {

// An HTTP server on loopback whose answer is a body without a length that never ends: it
// writes until the client closes, at most kCap bytes.
class EndlessServer {
public:
    static constexpr size_t kCap = 64u << 20;

    bool ok() const { return m_server.ok(); }
    std::string url(const std::string &path) const { return m_server.url(path); }
    // Bytes of body written on each connection that has ended.
    std::vector<size_t> written()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_written;
    }

private:
    void serve(int c)
    {
        char head[4096];
        ssize_t n = read(c, head, sizeof head);
        (void)n;
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        size_t sent = 0;
        if (send(c, answer, sizeof answer - 1, MSG_NOSIGNAL) > 0) {
            const std::string block(65536, 'e');
            while (!m_server.stopping() && sent < kCap) {
                ssize_t w = send(c, block.data(), block.size(), MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += (size_t)w;
            }
        }
        std::lock_guard<std::mutex> l(m_mutex);
        m_written.push_back(sent);
    }

    std::mutex m_mutex;
    std::vector<size_t> m_written;
    LoopbackServer m_server{[this](int c) { serve(c); }};
};

// Names in the run root's /tmp that a transfer made: its private folders and the archive
// handed to the import.
std::vector<std::string> transferLeftovers(TessalyRun &run)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(run.path("/tmp").c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind("tessaly-", 0) == 0 || name == "config.tar.gz")
                out.push_back(name);
        }
        closedir(d);
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

}  // namespace

// Each download past its bound ends with 9010 and nothing applied; a good configuration is
// imported, a bad one refused; no archive and no private folder stays in /tmp.
TEST(TessalyTransferFiles, DownloadsStopPastTheirBoundAndLeaveNothingBehind)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    EndlessServer endless;
    ASSERT_TRUE(endless.ok());
    s.http.putFile("secure/over.cfg", std::string(5000, 'o'));
    s.http.putFile("secure/huge.cfg", std::string(9u << 20, 'h'));
    s.http.putFile("secure/good.cfg", "config.Trace.TR069 Debug true\n");
    s.http.putFile("secure/junk.cfg", "this is no configuration\n");
    s.ftp.putFile("over.cfg", std::string(20000, 'o'));
    s.ftp.putFile("huge.cfg", std::string(9u << 20, 'h'));
    const std::string fileSize = "Downloaded file is larger than FileSize parameter";
    const std::string configuration = "Downloaded file is larger than a configuration file may be";
    const std::vector<TransferRow> rows = {
        {"over", download("over", config_type, s.httpUrl("/secure/over.cfg"), "fs-user", "fs-pw", 1000),
         "over|9010|" + fileSize},
        {"huge", download("huge", config_type, s.httpUrl("/secure/huge.cfg"), "fs-user", "fs-pw"),
         "huge|9010|" + configuration},
        {"endless", download("endless", config_type, endless.url("/cfg")), "endless|9010|" + configuration},
        {"endlessfw", download("endlessfw", firmware_type, endless.url("/fw"), "", "", 10000),
         "endlessfw|9010|" + fileSize},
        {"ftpover", download("ftpover", config_type, s.ftpUrl("/over.cfg"), "anonymous", "a@b", 1000),
         "ftpover|9010|" + fileSize},
        {"ftphuge", download("ftphuge", config_type, s.ftpUrl("/huge.cfg"), "anonymous", "a@b"),
         "ftphuge|9010|" + configuration},
        {"good", download("good", config_type, s.httpUrl("/secure/good.cfg"), "fs-user", "fs-pw"),
         "good|0|Download Complete"},
        {"junk", download("junk", config_type, s.httpUrl("/secure/junk.cfg"), "fs-user", "fs-pw"),
         "junk|9010|Indicate Download handler apply config error"},
    };
    Env e;
    ASSERT_TRUE(e.start(askingFor(rows)));
    ASSERT_TRUE(e.run.startTessaly());
    expectCompletes(e.run, rows);

    // Only the two small configurations reached the import; the stream was cut short.
    std::string control = phone_test::readFile(e.run.path("/tmp/control.log"));
    size_t imports = 0;
    for (size_t at = 0; (at = control.find("configuration\", \"import", at)) != std::string::npos; at++)
        imports++;
    EXPECT_EQ(2u, imports) << control;
    // The server notes a connection once its next write fails, a moment after the client closed.
    std::vector<size_t> streamed;
    EXPECT_TRUE(phone_test::waitFor([&] { return (streamed = endless.written()).size() == 2; }, 10000));
    ASSERT_EQ(2u, streamed.size());
    for (size_t bytes : streamed)
        EXPECT_LT(bytes, EndlessServer::kCap) << "the client read the endless body to the server's cap";
    EXPECT_EQ("", joined(transferLeftovers(e.run)));
}

// An upload whose file was not prepared (a log, an unknown type) sends nothing and ends with
// 9011.
TEST(TessalyTransferFiles, UploadsWithNothingPreparedSendNothing)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    const std::string log_type = "2 Vendor Log File";
    const std::vector<TransferRow> rows = {
        {"log", upload("log", s.httpUrl("/secure/upload/log.tgz"), "fs-user", "fs-pw", log_type),
         "log|9011|can not open file"},
        {"ftplog", upload("ftplog", s.ftpUrl("/upload/log.tgz"), "anonymous", "a@b", log_type),
         "ftplog|9011|can not open file"},
        {"other", upload("other", s.httpUrl("/secure/upload/other.tgz"), "fs-user", "fs-pw", "X Vendor Sound"),
         "other|9011|can not open file"},
    };
    Env e;
    ASSERT_TRUE(e.start(askingFor(rows)));
    ASSERT_TRUE(e.run.startTessaly());
    expectCompletes(e.run, rows);
    EXPECT_EQ(std::string::npos, s.http.accessLog().find("PUT")) << s.http.accessLog();
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/ftpput.log"))) << "ftpput was not run";
    EXPECT_FALSE(phone_test::fileExists(s.ftp.docRoot() + "/upload/log.tgz"));
    EXPECT_EQ("", joined(transferLeftovers(e.run)));
}
