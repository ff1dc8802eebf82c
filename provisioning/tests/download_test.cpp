// Downloads against real servers on loopback (lighttpd with Digest, nginx over TLS,
// tftpd-hpa, vsftpd), the DHCP provisioning parameters, the completion of server lists and
// the device facts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Digest.h"
#include "Downloader.h"
#include "FactoryParams.h"
#include "ProvisioningFixture.h"
#include "ServerList.h"
#include "UrlTools.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace Pellam;
using namespace phone_test;
using pellam_test::monitoringSql;
using pellam_test::takeRecorded;

namespace {

// The password holds a blank and a double quote, so it comes through only where it is quoted
// properly on its way to the server. kMac is the device's address 02:00:00:00:00:01 without
// colons, the form that file names take from $MAC.
const char kUser[] = "phone";
const char kPassword[] = "Pa ss\"w0rd";
const char kMac[] = "020000000001";
const char kDefaultServer[] = "tftp://provisioning.test";

// The servers are static and start once for the suite. What belongs to a single test, the device
// facts and the command records, is renewed in SetUp. Files put on a server stay there for later
// tests, so tests use names of their own.
class PellamDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The run root comes first because the directories of the certificates and servers lie
        // under it. This call also puts the recording wget and tftp ahead on PATH, without which
        // takeRecorded would find nothing.
        pellam_test::prepareRunRoot();
        s_certs = std::make_unique<TestCertificates>(rootPath("/certs"));
        s_http = std::make_unique<HttpServer>(rootPath("/srv/http"));
        s_https = std::make_unique<HttpsServer>(rootPath("/srv/https"));
        s_tftp = std::make_unique<TftpServer>(rootPath("/srv/tftp"));
        s_ftp = std::make_unique<FtpServer>(rootPath("/srv/ftp"));
        // An empty string means success. The first error stops the chain and is kept, so later
        // servers are not started and the text still names the original cause. The certificates
        // come before the HTTPS server, which is started with their files.
        s_error = s_certs->make();
        if (s_error.empty())
            s_error = s_http->start(kUser, kPassword);
        if (s_error.empty())
            s_error = s_https->start(s_certs->serverCertificate(), s_certs->serverKey());
        if (s_error.empty())
            s_error = s_tftp->start();
        if (s_error.empty())
            s_error = s_ftp->start();
    }
    static void TearDownTestSuite()
    {
        // Static pointers would otherwise keep their servers until the process exits, while other
        // suites of this program run.
        s_http.reset();
        s_https.reset();
        s_tftp.reset();
        s_ftp.reset();
    }
    void SetUp() override
    {
        // A start that failed in SetUpTestSuite is reported here. A fatal failure in SetUp keeps
        // the test body from running, so no test uses a server that did not start, and the message
        // shows the error text.
        ASSERT_EQ("", s_error);
        m_facts = readFactoryParams();
        ASSERT_TRUE(m_facts.valid);
        // Reading the records also deletes them. Runs left by an earlier test would otherwise
        // count as runs of this one.
        takeRecorded("wget");
        takeRecorded("tftp");
    }

    // The path is written as the device sees it, without the run root. Downloader takes it in this
    // form, while the test's own file checks must wrap it in rootPath: local("out") is
    // /tmp/pellam/out for the one and rootPath("/tmp/pellam/out") for the other.
    static std::string local(const std::string &name) { return "/tmp/pellam/" + name; }
    // The port is asked from the running server, so this works only after SetUpTestSuite. An empty
    // path gives the bare server address, to which a caller can add "/name".
    static std::string http(const std::string &path) { return "http://127.0.0.1:" + std::to_string(s_http->port()) + path; }

    static std::unique_ptr<TestCertificates> s_certs;
    static std::unique_ptr<HttpServer> s_http;
    static std::unique_ptr<HttpsServer> s_https;
    static std::unique_ptr<TftpServer> s_tftp;
    static std::unique_ptr<FtpServer> s_ftp;
    // Empty as long as every start so far has succeeded; otherwise the text of the first failure.
    static std::string s_error;
    FactoryParams m_facts;
};

std::unique_ptr<TestCertificates> PellamDownloadTest::s_certs;
std::unique_ptr<HttpServer> PellamDownloadTest::s_http;
std::unique_ptr<HttpsServer> PellamDownloadTest::s_https;
std::unique_ptr<TftpServer> PellamDownloadTest::s_tftp;
std::unique_ptr<FtpServer> PellamDownloadTest::s_ftp;
std::string PellamDownloadTest::s_error;

// Each row of the table is one download, judged by its status, the file it leaves, the command
// that ran and the arguments that command was given.
TEST_F(PellamDownloadTest, FetchesOverEveryProtocolWithCredentialsOffTheCommandLine)
{
    // Stored under the colon-free address, so the row asking for /cfg/$MAC.cfg succeeds only if
    // the variable is replaced before the request goes out.
    s_http->putFile(std::string("cfg/") + kMac + ".cfg", "by mac");
    s_http->putFile("secure/a.cfg", "digest");
    s_https->putFile("b.cfg", "tls");
    s_tftp->putFile("c.cfg", "tftp");
    s_ftp->putFile("d.cfg", "ftp");
    runCommand({"mkdir", "-p", rootPath("/tmp/pellam")});
    const std::string https = "https://127.0.0.1:" + std::to_string(s_https->port());
    const std::string tftpHost = "127.0.0.1:" + std::to_string(s_tftp->port());
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(s_ftp->port());
    // Both paths are given without the run root, like the download targets. The server's
    // certificate is accepted with the first file and must be refused with the second, which shows
    // that the trusted file decides.
    const std::string testCa = "/certs/ca.pem", otherCa = "/certs/other-ca.pem";

    // The runs field tells two kinds of failure apart. A missing TFTP file fails after tftp ran,
    // whereas a TFTP address without a file, an option-like address or an unknown protocol must
    // fail with neither command started.
    struct Case {
        const char *label;
        std::string url, user, passwd, trusted;
        bool ok;
        std::string content;
        const char *runs;  // the command that must have run ("" none)
    } const cases[] = {
        {"$MAC in the path", http("/cfg/$MAC.cfg"), "", "", "", true, "by mac", "wget"},
        {"HTTP Digest", http("/secure/a.cfg"), kUser, kPassword, "", true, "digest", "wget"},
        {"HTTP Digest, wrong password", http("/secure/a.cfg"), kUser, "wrong", "", false, "", "wget"},
        {"HTTP Digest, no credentials", http("/secure/a.cfg"), "", "", "", false, "", "wget"},
        {"HTTPS, test CA", https + "/b.cfg", "", "", testCa, true, "tls", "wget"},
        {"HTTPS, other CA", https + "/b.cfg", "", "", otherCa, false, "", "wget"},
        {"TFTP host:port", "tftp://" + tftpHost + "/c.cfg", "", "", "", true, "tftp", "tftp"},
        {"TFTP, no such file", "tftp://" + tftpHost + "/missing.cfg", "", "", "", false, "", "tftp"},
        {"TFTP without a file", "tftp://" + tftpHost + "/", "", "", "", false, "", ""},
        {"FTP, anonymous login", ftp + "/d.cfg", "anonymous", kPassword, "", true, "ftp", "wget"},
        {"FTP, refused login", ftp + "/d.cfg", "bob", kPassword, "", false, "", "wget"},
        {"option-like URL", "-O/etc/x " + http("/cfg/x"), "", "", "", false, "", ""},
        {"option-like TFTP host", "tftp://-x/c.cfg", "", "", "", false, "", ""},
        {"unknown protocol", "gopher://127.0.0.1/c.cfg", "", "", "", false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The trusted file is fixed at construction, so each row needs a Downloader of its own.
        Downloader downloader(m_facts, c.trusted);
        // All rows share one target. A file left by the row before could pass for this row's
        // result.
        std::remove(rootPath(local("out")).c_str());
        int status = downloader.download(c.url, local("out"), c.user, c.passwd, kMaxConfigurationBytes);
        EXPECT_EQ(c.ok, status == 0) << status;
        if (c.ok) {
            EXPECT_EQ(c.content, readFile(rootPath(local("out"))));
        } else {
            EXPECT_FALSE(fileExists(rootPath(local("out")))) << "nothing is left of a failed download";
        }
        // Both records are taken in each round, even when no run is expected, so the next row
        // starts from empty ones.
        std::string wget = takeRecorded("wget"), tftp = takeRecorded("tftp");
        // Comparing two truth values checks both directions: the named command must have run and
        // the other must not. With runs set to "" both records have to be empty.
        EXPECT_EQ(std::string(c.runs) == "wget", !wget.empty()) << wget;
        EXPECT_EQ(std::string(c.runs) == "tftp", !tftp.empty()) << tftp;
        if (!c.passwd.empty()) {
            EXPECT_EQ(std::string::npos, (wget + tftp).find(c.passwd)) << wget;
        }
        if (!wget.empty()) {
            // The URL is never read as an option; HTTPS carries the trusted file when set.
            EXPECT_NE(std::string::npos, wget.find("\"--\", \"")) << wget;
            EXPECT_NE(std::string::npos, wget.find("\"--quiet\"")) << wget;
            EXPECT_EQ(!c.trusted.empty(), wget.find("--ca-certificate=") != std::string::npos) << wget;
        }
    }
    // The private credentials files are gone.
    EXPECT_TRUE(runCommand({"sh", "-c", "! ls -d " + rootPath("/tmp") + "/pellam-auth-* 2>/dev/null"}));

    // A target that climbs out of the run root is refused before anything runs.
    Downloader downloader(m_facts, "");
    // From /tmp/pellam two steps up reach the run root and the third leaves it, so the file would
    // land beside the root, at rootPath("/../escaped.cfg"). The address itself is one that
    // downloads well, which leaves the target as the only ground for refusal.
    EXPECT_EQ(-1, downloader.download(http("/cfg/" + std::string(kMac) + ".cfg"), "/tmp/pellam/../../../escaped.cfg",
                                      "", "", kMaxConfigurationBytes));
    // An empty record shows that the refusal came before wget was started, not after a transfer.
    EXPECT_EQ("", takeRecorded("wget"));
    EXPECT_FALSE(fileExists(rootPath("/../escaped.cfg")));
}

TEST_F(PellamDownloadTest, UserAgentNamesTheDeviceAndTftpGetsHostAndPort)
{
    s_http->putFile("ua.txt", "x");
    s_tftp->putFile("dir/e.cfg", "e");
    runCommand({"mkdir", "-p", rootPath("/tmp/pellam")});
    Downloader downloader(m_facts, "");
    ASSERT_EQ(0, downloader.download(http("/ua.txt"), local("ua"), "", "", kMaxListBytes));
    // The quotes in the pattern make the agent match as a whole field of the access log. The
    // address appears here with its colons, unlike in file names. The server is another process
    // and may write its log after the download has returned, hence the wait.
    EXPECT_TRUE(s_http->waitAccessLog("\"Zonmar ZD-270P 1.0.0 02:00:00:00:00:01\"")) << s_http->accessLog();

    const std::string host = "127.0.0.1:" + std::to_string(s_tftp->port());
    // TFTP has no login. A user and password are passed all the same, and the exact argument list
    // below shows that neither reaches the command.
    ASSERT_EQ(0, downloader.download("tftp://" + host + "/dir/e.cfg", local("e"), "u", "p", kMaxListBytes));
    // The remote name has no leading slash, and "-l -" sends the data to standard output, so it is
    // the Downloader that puts it into the target file. Comparing the whole record also proves
    // that there was exactly one run.
    EXPECT_EQ("[\"-g\", \"-r\", \"dir/e.cfg\", \"-l\", \"-\", \"" + host + "\"]\n", takeRecorded("tftp"));
    EXPECT_EQ("e", readFile(rootPath(local("e"))));
}

TEST_F(PellamDownloadTest, DownloadPastItsBoundIsStoppedRemovedAndWarned)
{
    // The bound is inclusive: 4096 bytes must arrive whole, and 4097 must already be refused.
    const size_t bound = 4096;
    const std::string fits(bound, 'a'), over(bound + 1, 'b');
    // Far past the bound: the transfer is cut, not read to its end.
    const std::string huge(2 * 1024 * 1024, 'c');
    for (const char *name : {"fits", "over", "huge"}) {
        // The first letter of the name picks the content: f for fits, o for over, anything else
        // for huge.
        const std::string &content = name[0] == 'f' ? fits : name[0] == 'o' ? over : huge;
        s_http->putFile(name, content);
        s_tftp->putFile(name, content);
        s_ftp->putFile(name, content);
    }
    runCommand({"mkdir", "-p", rootPath("/tmp/pellam")});
    const std::string tftp = "tftp://127.0.0.1:" + std::to_string(s_tftp->port());
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(s_ftp->port());
    LogCapture log("pellam-download.log");
    Downloader downloader(m_facts, "");
    // The bound has to hold for both commands, wget for HTTP and FTP and tftp for TFTP, so all
    // three servers offer the same three files. http("") gives the server without a path.
    for (const std::string &server : {http(""), tftp, ftp}) {
        for (const char *name : {"fits", "over", "huge"}) {
            const std::string url = server + "/" + name;
            SCOPED_TRACE(url);
            const bool fitting = std::string(name) == "fits";
            // Only FTP needs a user name here. The HTTP files lie outside /secure and are served
            // without credentials.
            const std::string user = server == ftp ? "anonymous" : "";
            EXPECT_EQ(fitting, downloader.download(url, local("bounded"), user, "x", bound) == 0);
            const std::string lines = log.take();
            if (fitting) {
                EXPECT_EQ(fits, readFile(rootPath(local("bounded"))));
            } else {
                // The three sizes share one target and "fits" comes first, leaving a good file
                // there. The "over" round therefore also shows that a refused download does not
                // leave the earlier file behind.
                EXPECT_FALSE(fileExists(rootPath(local("bounded"))));
                EXPECT_NE(std::string::npos,
                          lines.find("Download of " + url + " stopped and removed: larger than 4096 bytes"))
                    << lines;
            }
        }
    }
    // A failure names its cause, not only its URL.
    EXPECT_NE(0, downloader.download(http("/missing"), local("bounded"), "", "", bound));
    EXPECT_NE(std::string::npos, log.take().find("Download of " + http("/missing") +
                                                 " failed: the server answered with an error"));
}

// Pure string functions, tested without servers or a run root.
TEST(PellamUrls, SplitSubstituteAndJoin)
{
    // The server part keeps scheme, host and port without a closing slash, and the path part loses
    // its slashes at both ends, so joining them with a single "/" gives a well-formed address.
    // Text without a scheme is all path: "/x/y/" gives no server and "x/y". Text that does not
    // match gives two empty parts.
    struct Case {
        const char *url, *server, *path;
    } const cases[] = {
        {"tftp://10.0.0.5/dir/f.cfg", "tftp://10.0.0.5", "dir/f.cfg"},
        {"http://h:8080/", "http://h:8080", ""},
        {"https://h", "https://h", ""},
        {"/x/y/", "", "x/y"},
        {"f.cfg", "", "f.cfg"},
        {"ftp://h/a b", "", ""},  // a blank inside: no match
        {"tftp://", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.server, urlServerPart(c.url)) << c.url;
        EXPECT_EQ(c.path, urlPathPart(c.url)) << c.url;
    }
    FactoryParams facts;
    // The facts are filled in by hand and must be marked valid, since substituteVariables replaces
    // nothing from invalid ones.
    facts.valid = true;
    facts.mac = "02:00:00:00:00:01";
    facts.serialNumber = "SN1";
    facts.boardType = "ZD-270P";
    facts.firmwareVersion = "1.2";
    facts.hwRevision = "B";
    // The last argument chooses the form of $MA: true drops the colons, false keeps them. $MAC has
    // to be recognised before $MA, which is its beginning; otherwise the text would start with
    // 020000000001C.
    EXPECT_EQ("020000000001/020000000001-SN1-ZD-270P-1.2-B", substituteVariables("$MAC/$MA-$SN-$PN-$SWVER-$HWVER", facts, true));
    EXPECT_EQ("02:00:00:00:00:01", substituteVariables("$MA", facts, false));
    // With invalid facts the variable stays in the text as it was, instead of turning into an
    // empty name.
    facts.valid = false;
    EXPECT_EQ("$MAC", substituteVariables("$MAC", facts, true));

    StringSetting cell{};
    // A server without a path gives an empty cell, not an address that ends in a bare slash.
    joinUrl(cell, "http://h", "");
    EXPECT_STREQ("", cell.value);
    joinUrl(cell, "http://h", "p");
    EXPECT_STREQ("http://h/p", cell.value);
    EXPECT_TRUE(endsWith("a.cfg", ".cfg"));
    // The name must be longer than the ending, so a file called just ".cfg" does not count as
    // having the extension.
    EXPECT_FALSE(endsWith(".cfg", ".cfg"));
    // User and password are cut out of the address, so a logged line cannot show them.
    EXPECT_EQ("http://h/x", urlForLog("http://user:secret@h/x"));
}

TEST(PellamFiles, DigestsAndRemoval)
{
    // No fixture prepares anything for this test, so it asks for the shared run root itself.
    RunRoot::shared();
    // Empty text has a digest of its own. It differs from the empty string that md5OfFile returns
    // for a missing file below, so a caller can tell an empty file from one that cannot be read.
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5OfText(""));
    EXPECT_EQ("9e107d9d372bb6826bd81d3542a419d6", md5OfText("The quick brown fox jumps over the lazy dog"));
    ASSERT_TRUE(runCommand({"mkdir", "-p", rootPath("/tmp/pellam")}));
    writeFile(rootPath("/tmp/pellam/book.xml"), "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ("9e107d9d372bb6826bd81d3542a419d6", md5OfFile(rootPath("/tmp/pellam/book.xml")));
    EXPECT_EQ("", md5OfFile(rootPath("/tmp/pellam/missing")));
    writeFile(rootPath("/tmp/outside"), "x");
    // Seen from /tmp/pellam this name leads exactly to the file written above. That the file
    // survives is therefore due to the name being refused, not to a path that leads nowhere.
    Downloader::removeDownloaded("../outside");  // only names inside the directory
    EXPECT_TRUE(fileExists(rootPath("/tmp/outside")));
    Downloader::removeDownloaded("book.xml");
    EXPECT_FALSE(fileExists(rootPath("/tmp/pellam/book.xml")));
}

// These tests need only the database. They drop and rebuild its tables, so the layout script is
// run again before each test instead of once for the suite.
class PellamDhcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellam_test::prepareRunRoot();
        m_facts = readFactoryParams();
        ASSERT_TRUE(m_facts.valid);
    }
    void setOptions(const std::string &o43, const std::string &o66, const std::string &o67)
    {
        // The old rows go first, so each call defines the whole table. An option given as "" is a
        // row with an empty value, not a missing row. Option 42 is added each time as a neighbour
        // that must not disturb the result. The values are pasted into the SQL, so they must not
        // contain a single quote.
        monitoringSql("DELETE FROM DHCPOptions; INSERT INTO DHCPOptions (optId, Value) VALUES (43, '" + o43 +
                      "'), (66, '" + o66 + "'), (67, '" + o67 + "'), (42, 'ntp.example');");
    }
    FactoryParams m_facts;
};

// The rows cover the parameters taken from option 43, those taken from options 66 and 67, and the
// defaults for whatever is not given.
TEST_F(PellamDhcpTest, ProvisioningParametersFromOptions)
{
    const std::string mac = std::string(kMac) + ".cfg";
    struct Case {
        const char *label, *o43, *o66, *o67;
        std::string server, config, firmware, manifest;
    } const cases[] = {
        {"option 43", "|5|tftp://10.0.0.5|6|$MA.cfg|7|phone.fw", "", "", "tftp://10.0.0.5", mac, "phone.fw",
         "aarch64.manifest"},
        {"no leading bar", "5|tftp://10.0.0.5|6|$MA.cfg|7|phone.fw", "", "", "tftp://10.0.0.5", mac, "phone.fw",
         "aarch64.manifest"},
        {"one-character value is a code", "|5|h|6|x.cfg", "", "", kDefaultServer, "x.cfg", "aarch64.fw",
         "aarch64.manifest"},
        {"two-digit code is a value", "|10|x|5|http://s|9|m.mf", "", "", "http://s", mac, "aarch64.fw", "m.mf"},
        {"server path dropped", "|5|http://s/path/f.cfg", "", "", "http://s", mac, "aarch64.fw", "aarch64.manifest"},
        {"option 66 alone", "", "10.0.0.5", "", "tftp://10.0.0.5", mac, "aarch64.fw", "aarch64.manifest"},
        {"option 67", "", "10.0.0.5", "boot/$SN.fw", "tftp://10.0.0.5", mac, "boot/SIM0000001.fw",
         "aarch64.manifest"},
        {"neither", "", "", "", kDefaultServer, mac, "aarch64.fw", "aarch64.manifest"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        setOptions(c.o43, c.o66, c.o67);
        // Fresh for each row, so a value from the row before cannot stand in for one that was not
        // set.
        DHCPParams params;
        getSettingFromDHCP(params, ServerListContext{m_facts, kDefaultServer});
        // Valid means that the options could be read, not that they held anything: the row with
        // all options empty is valid too, and gets only defaults.
        EXPECT_TRUE(params.valid);
        EXPECT_EQ(c.server, params.server);
        EXPECT_EQ(c.config, params.configFile);
        EXPECT_EQ(c.firmware, params.firmwareFile);
        EXPECT_EQ(c.manifest, params.manifestFile);
    }
    // Without the table the parameters must come back invalid. This stands last because nothing
    // after it could set options again.
    monitoringSql("DROP TABLE DHCPOptions;");
    DHCPParams params;
    getSettingFromDHCP(params, ServerListContext{m_facts, kDefaultServer});
    EXPECT_FALSE(params.valid);
}

TEST_F(PellamDhcpTest, ServerListsCompletedFromDefaultsAndDhcp)
{
    // Filled in by hand, so the completion of lists is tested apart from the reading of options.
    DHCPParams dhcp;
    dhcp.valid = true;
    dhcp.server = "tftp://10.0.0.5";
    dhcp.configFile = "020000000001.cfg";
    dhcp.firmwareFile = "aarch64.fw";
    dhcp.manifestFile = "aarch64.manifest";
    const ServerListContext context{m_facts, kDefaultServer};
    // Joins the first three cells with bars, so one comparison also shows which cells stayed
    // empty: "a||" means that only the first is filled.
    auto urls = [](const ServiceSettings &s, const StringSetting(&cells)[kServerEntries]) {
        (void)s;
        return std::string(cells[0].value) + "|" + cells[1].value + "|" + cells[2].value;
    };

    ServiceSettings config{};
    config.serverCount = 3;
    // The number selects the kind of list: 1 completes with the configuration file, 2 with
    // firmware and manifest, and 3, the phonebook, gets nothing from DHCP.
    completeServerList(config, 1, dhcp, context);
    EXPECT_EQ("tftp://10.0.0.5/020000000001.cfg||", urls(config, config.url)) << "only entry 1 from DHCP";

    // Three kinds of entry in one list. The first is complete and only has $MAC replaced, the
    // second is empty and takes the DHCP address, and the third has a path but no server and is
    // put behind the default server.
    ServiceSettings named{};
    named.serverCount = 3;
    std::snprintf(named.url[0].value, sizeof(named.url[0].value), "http://h/$MAC/x.cfg");
    std::snprintf(named.url[2].value, sizeof(named.url[2].value), "/only/path.cfg");
    completeServerList(named, 1, dhcp, context);
    EXPECT_EQ("http://h/020000000001/x.cfg|tftp://10.0.0.5/020000000001.cfg|" + std::string(kDefaultServer) +
                  "/only/path.cfg",
              urls(named, named.url));

    // A server without a path gets the file name aarch64.fw. The manifest entry has the path "m/",
    // which is kept without its closing slash and gets no file name. The DHCP address goes to the
    // first empty entry only, so the third stays empty in both columns.
    ServiceSettings firmware{};
    firmware.serverCount = 3;
    std::snprintf(firmware.url[0].value, sizeof(firmware.url[0].value), "http://fw.example");
    std::snprintf(firmware.manifestUrl[0].value, sizeof(firmware.manifestUrl[0].value), "http://fw.example/m/");
    completeServerList(firmware, 2, dhcp, context);
    EXPECT_EQ("http://fw.example/aarch64.fw|tftp://10.0.0.5/aarch64.fw|", urls(firmware, firmware.url));
    EXPECT_EQ("http://fw.example/m|tftp://10.0.0.5/aarch64.manifest|", urls(firmware, firmware.manifestUrl));

    ServiceSettings book{};
    book.serverCount = 1;
    completeServerList(book, 3, dhcp, context);
    EXPECT_STREQ("", book.url[0].value) << "no DHCP entry for the phonebook";

    ServiceSettings certificate{};
    // Copies straight into the entry with the given index, with no list to complete. The address
    // is built from the configuration file, the manifest is filled as well, and the count rises
    // from 0 to 1 to cover the new entry.
    copyParamFromDHCP(dhcp, certificate, 0);
    EXPECT_STREQ("tftp://10.0.0.5/020000000001.cfg", certificate.url[0].value);
    EXPECT_STREQ("tftp://10.0.0.5/aarch64.manifest", certificate.manifestUrl[0].value);
    EXPECT_EQ(1, certificate.serverCount);
}

TEST_F(PellamDhcpTest, FactsTakeTheActiveBankWhateverTheColumnOrder)
{
    // The same columns with ActiveImage first and then last. A reader that goes by position, or
    // that picks the version before it knows the active bank, would fail on one of the two.
    const char *const layouts[] = {
        "ActiveImage INTEGER, FirmwareVersionBank1 TEXT, FirmwareVersionBank2 TEXT, BoardType TEXT",
        "FirmwareVersionBank1 TEXT, FirmwareVersionBank2 TEXT, BoardType TEXT, ActiveImage INTEGER",
    };
    for (const char *columns : layouts) {
        SCOPED_TRACE(columns);
        // The INSERT names its columns, so both layouts receive the same values and differ only in
        // the order in which a query returns them.
        monitoringSql(std::string("DROP TABLE Information; CREATE TABLE Information (") + columns +
                      ", FactoryBaseMac TEXT, HWPlatform TEXT);"
                      "INSERT INTO Information (ActiveImage, FirmwareVersionBank1, FirmwareVersionBank2, BoardType, "
                      "FactoryBaseMac, HWPlatform) VALUES (2, '1.0 old', '2.0 (build 7)', 'zd-250p', 'aa:bb', "
                      "'arm');");
        FactoryParams facts = readFactoryParams();
        EXPECT_TRUE(facts.valid);
        EXPECT_EQ(2, facts.activeImage);
        // ActiveImage 2 selects the second bank, and its text "2.0 (build 7)" is cut at the blank
        // to "2.0". The board type, stored as zd-250p, comes back in capitals.
        EXPECT_EQ("2.0", facts.firmwareVersion);
        EXPECT_EQ("ZD-250P", facts.boardType);
        EXPECT_EQ("aa:bb", facts.mac);
        EXPECT_EQ("arm", facts.hwPlatform);
    }
    monitoringSql("DROP TABLE Information;");
    EXPECT_FALSE(readFactoryParams().valid);
}

}  // namespace
