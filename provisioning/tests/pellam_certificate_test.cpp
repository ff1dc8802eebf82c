// The certificate list update of Pellam as a program: lists and certificates from real
// servers on loopback (nginx over TLS with the test CA, a second nginx whose certificate
// another CA signed, lighttpd in the clear), installed by the control stand-in.
#include <memory>
#include <string>

#include "PellamProgram.h"
#include "testing/FileServers.h"

using namespace phone_test;
using pellam_test::takeRecorded;

namespace {

const char kService[] = "config.System.Autoprovision.Certificate";

// Each test gets three servers and a Pellam that is told to trust the CA of m_trusted. The
// certificate of m_foreignHttps comes from another CA, so a test can tell a failed TLS check from
// a refused list line.
class PellamCertificateTest : public pellam_test::PellamProgram {
protected:
    void SetUp() override
    {
        PellamProgram::SetUp();
        m_trusted = std::make_unique<TestCertificates>(rootPath("/certs"));
        m_foreign = std::make_unique<TestCertificates>(rootPath("/foreign"));
        m_https = std::make_unique<HttpsServer>(rootPath("/srv/https"));
        m_foreignHttps = std::make_unique<HttpsServer>(rootPath("/srv/foreign"));
        m_http = std::make_unique<HttpServer>(rootPath("/srv/http"));
        // Certificates are made before the servers start, because both HTTPS servers are given the
        // files produced here. An empty string means success, so a failure prints its own text.
        ASSERT_EQ("", m_trusted->make());
        ASSERT_EQ("", m_foreign->make());
        ASSERT_EQ("", m_https->start(m_trusted->serverCertificate(), m_trusted->serverKey()));
        ASSERT_EQ("", m_foreignHttps->start(m_foreign->serverCertificate(), m_foreign->serverKey()));
        ASSERT_EQ("", m_http->start("phone", "secret"));
        // No ManifestURL is set here; each test supplies its own through updateFrom. Period 3600
        // puts the next periodic update an hour away, so it does not mix with the updates a test
        // causes.
        start("config.System.Autoprovision.Common Priority Config\n"
              "config.System.Autoprovision.Common TrustedCertificates /certs/ca.pem\n" +
              std::string(kService) + " Enable true\n" + kService + " Mode Periodic\n" + kService +
              " Period 3600\n");
        // Waits out the update made at start, so that its end is not taken for the end of one a
        // test triggers.
        ASSERT_TRUE(seen(finished("Certificate")));
    }

    std::string https(const std::string &path) const { return serverUrl("https", *m_https, path); }
    // Points the service at a new list, which updates it at once; the output of that update.
    std::string updateFrom(const std::string &listUrl)
    {
        // Drops the calls recorded so far; what a test takes afterwards belongs to this update
        // alone. The mark does the same for the log.
        takeRecorded("control");
        const size_t mark = m_pellam.output().size();
        updateBy("Certificate", [&] { configure({{kService, "ManifestURL", listUrl}}); });
        return outputSince(mark);
    }
    static std::string added(const std::string &name)
    {
        return "[\"certificate\", \"add\", \"" + rootPath("/tmp/pellam/" + name) + "\", \"" + name + "\"]\n";
    }

    // Members are destroyed in reverse order, so the servers go before the certificates they were
    // started with.
    std::unique_ptr<TestCertificates> m_trusted, m_foreign;
    std::unique_ptr<HttpsServer> m_https, m_foreignHttps;
    std::unique_ptr<HttpServer> m_http;
};

TEST_F(PellamCertificateTest, ValidLinesOfAnHttpsListAreInstalled)
{
    m_https->putFile("certs/web.pem", "web certificate");
    m_https->putFile("ca.pem", "root certificates");
    // The file exists on both servers, so a refused line that ends in this URL fails for its form
    // and not for a missing file.
    m_https->putFile("c.pem", "client certificate");
    m_foreignHttps->putFile("c.pem", "client certificate");
    const std::string c = https("c.pem");
    const char *const refused[] = {
        "root ",                 // no such kind
        "client http://127.0.0.1/c.pem",
        "client ",               // URL ending in '/' (below)
        "/abs/client ",          // directory beginning with '/'
        "a/../client ",          // ".." component
        "client  ",              // two spaces
        "-x/client ",            // a directory that reads as an option
    };
    // The installed name comes from the directory and kind, not from the URL: web.pem listed as
    // agent becomes agent.pem.
    std::string list = "agent " + https("certs/web.pem") + "\r\n" +  // CR before the line end
                       "CA/cafile " + https("ca.pem") + "     \n";     // five blanks
    for (const char *line : refused) {
        std::string text = line;
        // The comparison is exact, so the entry with two spaces goes to the next branch and gets
        // the good URL. The http entry ends in 'm' and stays as written.
        if (text == "client ")
            text += https("dir/");
        else if (text.back() == ' ')
            text += c;
        list += text + "\n";
    }
    // One blank more than the cafile line above, which is accepted with five: this pair fixes the
    // limit.
    list += "client " + c + "      \n";  // six blanks
    const std::string foreign = serverUrl("https", *m_foreignHttps, "c.pem");
    list += "client " + foreign + "\n";
    m_https->putFile("list.txt", list);

    const std::string out = updateFrom(https("list.txt"));
    // Equality also proves that no refused line and not the foreign one reached control, and that
    // the order of the list is kept.
    EXPECT_EQ(added("agent.pem") + added("CA/cafile.pem"), takeRecorded("control")) << out;
    EXPECT_EQ("web certificate", readFile(rootPath("/etc/certificates/agent.pem")));
    EXPECT_EQ("root certificates", readFile(rootPath("/etc/certificates/CA/cafile.pem")));
    EXPECT_TRUE(fileExists(rootPath("/tmp/pellam/CA")));
    EXPECT_FALSE(fileExists(rootPath("/tmp/pellam/CA/cafile.pem"))) << "the local copy is removed";
    EXPECT_FALSE(fileExists(rootPath("/tmp/pellam/manifest_cert")));
    // Seven entries of the table plus the line with six blanks. The foreign line is valid in form
    // and fails later, at its download.
    EXPECT_EQ(8u, countOf(out, "Failed validation of line: ")) << out;
    EXPECT_NE(std::string::npos, out.find("Error download file: " + foreign)) << "another CA's server";
    EXPECT_NE(std::string::npos, out.find("Certificate CA/cafile.pem installed from the list " + https("list.txt")));
    EXPECT_EQ(std::string::npos, out.find("without TLS")) << out;
}

TEST_F(PellamCertificateTest, AListThatFailsInstallsNothingAndAClearListIsWarnedOf)
{
    // Never put on the server, so the update ends without a list.
    const std::string missing = https("missing.txt");
    std::string out = updateFrom(missing);
    EXPECT_EQ("", takeRecorded("control"));
    EXPECT_NE(std::string::npos, out.find("Error download file: " + missing)) << out;

    m_https->putFile("ca.pem", "root certificates");
    writeFile(rootPath("/tmp/control.fail"), "certificate add " + rootPath("/tmp/pellam/client.pem") + " client.pem\n");
    // Just the list travels in the clear; the certificate URLs stay https, since an http one would
    // be refused as a line.
    m_http->putFile("list.txt", "cafile " + https("ca.pem") + "\nclient " + https("ca.pem") + "\n");
    const std::string clear = serverUrl("http", *m_http, "list.txt");
    out = updateFrom(clear);
    // The failing call is recorded too, so both appear here.
    EXPECT_EQ(added("cafile.pem") + added("client.pem"), takeRecorded("control"));
    EXPECT_NE(std::string::npos,
              out.find("Certificate cafile.pem installed from a list fetched without TLS: " + clear))
        << out;
    EXPECT_NE(std::string::npos, out.find("Can't install certificate client.pem: control exited with 1")) << out;
}

}  // namespace
