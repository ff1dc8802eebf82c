// Transfer tests' common parts: the Download and Upload requests for the ACS double, the
// TransferCompletes it received, and the file servers (lighttpd with Digest, vsftpd) with the
// files the tests fetch.
#ifndef TR069_TESTS_TRANSFER_FIXTURE_H
#define TR069_TESTS_TRANSFER_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Ports.h"
#include "testing/RunRoot.h"

namespace tr069_test {

const char config_type[] = "3 Vendor Configuration File";
const char firmware_type[] = "1 Firmware Upgrade Image";
// A table of transfers done one after another (the test's own limit is 180 s).
const int kBatchMs = 150000;

// "key|code|string" of every TransferComplete received, by key (the last one wins).
inline std::map<std::string, std::string> completes(TessalyRun &run)
{
    std::map<std::string, std::string> out;
    for (const Exchange &x : run.acs().receivedOf("TransferComplete"))
        if (!x.items.empty())
            out[x.items[0].substr(0, x.items[0].find('|'))] = x.items[0];
    return out;
}

inline std::string download(const std::string &key, const std::string &type, const std::string &url,
                            const std::string &user = "", const std::string &password = "", int size = 0,
                            const std::string &target = "")
{
    return "{\"method\": \"Download\", \"key\": \"" + key + "\", \"file_type\": \"" + type + "\", \"url\": \"" + url +
           "\", \"user\": \"" + user + "\", \"password\": \"" + password + "\", \"file_size\": " +
           std::to_string(size) + ", \"target\": \"" + target + "\"}";
}

inline std::string upload(const std::string &key, const std::string &url, const std::string &user = "",
                          const std::string &password = "", const std::string &type = "1 Vendor Configuration File")
{
    return "{\"method\": \"Upload\", \"key\": \"" + key + "\", \"file_type\": \"" + type + "\", \"url\": \"" + url +
           "\", \"user\": \"" + user + "\", \"password\": \"" + password + "\"}";
}

// One transfer of a table: its key, the request and "key|code|string" of its TransferComplete.
struct TransferRow {
    std::string key, request, expected;
};

// The double's sessions: the first asks for every row's transfer, the next ones nothing.
inline std::string askingFor(const std::vector<TransferRow> &rows)
{
    std::string requests;
    for (const TransferRow &r : rows)
        requests += (requests.empty() ? "" : ", ") + r.request;
    return "\"sessions\": [{\"requests\": [" + requests + "]}, {}]";
}

// Waits (up to kBatchMs) for a TransferComplete of every row and checks each.
inline void expectCompletes(TessalyRun &run, const std::vector<TransferRow> &rows)
{
    std::map<std::string, std::string> got;
    phone_test::waitFor([&] { return (got = completes(run)).size() >= rows.size(); }, kBatchMs, 100);
    for (const TransferRow &r : rows)
        EXPECT_EQ(r.expected, got[r.key]) << r.key;
}

// A TCP server on a free loopback port: its thread hands each connection to serve, then
// closes it. serve may poll stopping() to end early.
class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int)> serve) : m_serve(std::move(serve))
    {
        m_port = phone_test::freeTcpPort();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = bind(m_fd, (sockaddr *)&a, sizeof a) == 0 && listen(m_fd, 8) == 0;
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool ok() const { return m_ok; }
    bool stopping() const { return m_stop; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            m_serve(c);
            close(c);
        }
    }

    std::function<void(int)> m_serve;
    int m_port = 0, m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Servers {
    phone_test::RunRoot dir{"tr069-files", {"/http", "/ftp"}};
    phone_test::HttpServer http{dir.path("/http")};
    phone_test::FtpServer ftp{dir.path("/ftp")};

    std::string start()
    {
        std::string why = http.start("fs-user", "fs-pw");
        if (why.empty())
            why = ftp.start();
        http.putFile("secure/cfg.tgz", std::string(1000, 'c'));
        http.putFile("secure/short.bin", std::string(999, 's'));
        http.putFile("secure/fw.bin", std::string(4096, 'f'));
        ftp.putFile("cfg.tgz", std::string(700, 'x'));
        http.putFile("secure/upload/.keep", "");
        return why;
    }
    std::string httpUrl(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(http.port()) + path;
    }
    std::string ftpUrl(const std::string &path) const
    {
        return "ftp://127.0.0.1:" + std::to_string(ftp.port()) + path;
    }
};

}  // namespace tr069_test

#endif
