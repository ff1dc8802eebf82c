// Downloads and uploads asked by the ACS double, fetched from real servers (lighttpd with
// Digest, vsftpd through busybox's ftpget), applied through the stand-ins and reported by a
// TransferComplete each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace tr069_test;

namespace {

// "key|code|string" of every TransferComplete received, by key (the last one wins).
std::map<std::string, std::string> completes(TessalyRun &run)
{
    std::map<std::string, std::string> out;
    for (const Exchange &x : run.acs().receivedOf("TransferComplete"))
        if (!x.items.empty())
            out[x.items[0].substr(0, x.items[0].find('|'))] = x.items[0];
    return out;
}

std::string download(const std::string &key, const std::string &type, const std::string &url,
                     const std::string &user = "", const std::string &password = "", int size = 0,
                     const std::string &target = "")
{
    return "{\"method\": \"Download\", \"key\": \"" + key + "\", \"file_type\": \"" + type + "\", \"url\": \"" + url +
           "\", \"user\": \"" + user + "\", \"password\": \"" + password + "\", \"file_size\": " +
           std::to_string(size) + ", \"target\": \"" + target + "\"}";
}

const char config_type[] = "3 Vendor Configuration File";
const char firmware_type[] = "1 Firmware Upgrade Image";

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

}  // namespace

TEST(TessalyTransfer, DownloadsEndWithTheirTransferComplete)
{
    ISOLATE();
    Servers s;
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
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" + requests + "]}, {}]"));
    ASSERT_TRUE(e.run.startTessaly());
    std::map<std::string, std::string> got;
    phone_test::waitFor([&] { return (got = completes(e.run)).size() >= std::size(rows); }, 60000, 100);
    for (const Row &r : rows)
        EXPECT_EQ(r.expected, got[r.key]) << r.key;

    // The three good configuration downloads were imported; nothing was rebooted, nothing
    // written where TargetFileName pointed, and no entry is left.
    std::string control = phone_test::readFile(e.run.path("/tmp/control.log"));
    size_t imports = 0;
    for (size_t at = 0; (at = control.find("configuration\", \"import", at)) != std::string::npos; at++)
        imports++;
    EXPECT_EQ(3u, imports) << control;
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/reboot.log")));
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/etc/x")));
    EXPECT_TRUE(phone_test::waitFor([&] { return !phone_test::fileExists(e.run.path("/etc/tessaly/.tr069_que")); }, 5000));
    EXPECT_EQ(std::string::npos, e.run.log().find("fs-pw")) << "passwords never reach the trace";
    EXPECT_NE(std::string::npos, e.run.log().find("-p ******"));
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

TEST(TessalyTransfer, ActiveCallsKeepTheDownloadFromBeingApplied)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("busy", config_type, s.httpUrl("/secure/cfg.tgz"), "fs-user", "fs-pw") + "]}, {}]"));
    phone_test::writeFile(e.run.path("/tmp/have_active_calls"), "");
    ASSERT_TRUE(e.run.startTessaly());
    std::map<std::string, std::string> got;
    ASSERT_TRUE(phone_test::waitFor([&] { return (got = completes(e.run)).count("busy"); }, 30000, 100)) << e.run.log();
    EXPECT_EQ("busy|9010|Active calls detected", got["busy"]);
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/control.log")));
}

TEST(TessalyTransfer, FirmwareRebootsAndIsReportedAgainAfterTheRestart)
{
    ISOLATE();
    Servers s;
    ASSERT_EQ("", s.start());
    Env e;
    ASSERT_TRUE(e.start("\"sessions\": [{\"requests\": [" +
                        download("fw", firmware_type, s.httpUrl("/secure/fw.bin"), "fs-user", "fs-pw", 4096) + "]}, {}]"));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(phone_test::waitFor([&] { return phone_test::fileExists(e.run.path("/tmp/reboot.log")); }, 30000))
        << e.run.log();
    EXPECT_EQ("fw|0|Download Complete", completes(e.run)["fw"]);
    EXPECT_NE(std::string::npos, phone_test::readFile(e.run.path("/tmp/control.log")).find("\"firmware\", \"update\""));
    EXPECT_EQ("need reboot", phone_test::readFile(e.run.path("/tmp/.zd57.status")));
    // The entry stays, done, for the next start.
    std::string queue = phone_test::readFile(e.run.path("/etc/tessaly/.tr069_que"));
    ASSERT_EQ(1924u, queue.size());
    EXPECT_EQ(1, queue[1660]);

    e.run.signal(SIGTERM);
    ASSERT_EQ(0, e.run.exitCode(10000));
    size_t before = e.run.acs().receivedOf("TransferComplete").size();
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(phone_test::waitFor(
        [&] { return e.run.acs().receivedOf("TransferComplete").size() > before; }, 30000)) << e.run.log();
    std::vector<Exchange> all = e.run.acs().receivedOf("TransferComplete");
    EXPECT_EQ("fw|0|Download Complete", all.back().items[0]);
    EXPECT_TRUE(phone_test::waitFor([&] { return !phone_test::fileExists(e.run.path("/etc/tessaly/.tr069_que")); }, 5000));
}
