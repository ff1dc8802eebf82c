// Verano's certificate operations against the control stand-in's store and catalogue.
#include <rapidjson/document.h>

#include "VeranoFixture.h"

using namespace verano_test;

namespace {

// A certificate of its own (with key) for 127.0.0.1, signed by the test CA.
std::string makeIdentity(const TestCertificates &certs, const std::string &dir, const std::string &cn, int days)
{
    runCommand({"mkdir", "-p", dir});
    const std::string key = dir + "/" + cn + ".key", csr = dir + "/" + cn + ".csr", pem = dir + "/" + cn + ".pem";
    // This step makes both the key and the request, and they stay beside the certificate because
    // tests read them later as Renewed.key and Renewed.csr. -nodes leaves the key unencrypted, so
    // it can be appended to a certificate and loaded without a passphrase.
    EXPECT_TRUE(runCommand({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-keyout", key, "-out", csr, "-subj", "/CN=" + cn + "/O=Phone Tests"}));
    writeFile(dir + "/san.cnf", "subjectAltName=IP:127.0.0.1\n");
    // The CA's key is looked for as ca.key in the directory of the CA certificate: everything up
    // to the last slash of caFile() is kept and the key's name is added.
    EXPECT_TRUE(runCommand({"openssl", "x509", "-req", "-in", csr, "-CA", certs.caFile(), "-CAkey",
                            certs.caFile().substr(0, certs.caFile().rfind('/')) + "/ca.key", "-CAcreateserial",
                            "-out", pem, "-days", std::to_string(days), "-extfile", dir + "/san.cnf"}));
    return pem;
}

class VeranoCertificateTest : public VeranoTest {
protected:
    void SetUp() override
    {
        VeranoTest::SetUp();
        // A skip or a fatal failure in the base SetUp() only returns from that function, so it has
        // to be checked here. Without this, a skipped test would go on and dereference m_certs,
        // which is still null then.
        if (IsSkipped() || HasFatalFailure())
            return;
        startVerano(encrypted(kPassword));
        m_dir = rootPath("/uploads");
        m_renewed = makeIdentity(*m_certs, m_dir, "Renewed", 30);
        m_keyOf = m_dir + "/Renewed.key";
        // Both logs are emptied so that a test's first look at them shows only its own commands.
        takeLog("control");
        takeLog("systemctl");
    }

    // Reads the log and deletes it, so each command is seen by one check only. Tests take an empty
    // result to mean that the tool was not run since the previous call.
    static std::string takeLog(const std::string &name)
    {
        const std::string path = rootPath("/tmp/" + name + ".log");
        std::string text = readFile(path);
        std::remove(path.c_str());
        return text;
    }
    // The answer stays in force for every later run of control until the next steer() or
    // unsteer(); one call can therefore serve several requests.
    static void steer(const std::string &out, const std::string &exitStatus)
    {
        writeFile(rootPath("/tmp/control.out"), out);
        writeFile(rootPath("/tmp/control.exit"), exitStatus);
    }
    // Also clears control.fail, which steer() does not write but the removal test does. Files that
    // don't exist are simply passed over. control.hold is not covered, so a test that creates it
    // has to remove it itself.
    static void unsteer()
    {
        std::remove(rootPath("/tmp/control.out").c_str());
        std::remove(rootPath("/tmp/control.exit").c_str());
        std::remove(rootPath("/tmp/control.fail").c_str());
    }

    // PUT of a multipart form: file content under name (none when empty) and the usage field.
    HttpReply upload(const std::string &content, const std::string &name, const char *usage)
    {
        std::vector<std::string> form;
        if (!name.empty()) {
            // The content always goes to the same local file, and the tested name is sent only as
            // the form's filename. Names such as "-x.pem" or ".x.pem" thus reach the server
            // without ever being used as a file name here.
            writeFile(m_dir + "/upload", content);
            form = {"-F", "certificate=@" + m_dir + "/upload;filename=" + name};
        }
        // A null usage leaves the field out of the form altogether, which is how the "no usage"
        // case is made.
        if (usage) {
            form.push_back("-F");
            form.push_back(std::string("usage=") + usage);
        }
        return request("PUT", "/api/v1/certificates", "admin", kPassword, form);
    }

    // Text that doesn't parse gives a null document rather than an error. Tests check IsObject()
    // first where they want the reply's body in the failure message, since looking up a member of
    // a non-object trips an assertion in RapidJSON.
    static rapidjson::Document json(const std::string &text)
    {
        rapidjson::Document d;
        d.Parse(text.c_str());
        return d;
    }

    // All three are paths, not contents: the scratch directory, the Renewed certificate and its
    // private key. Tests wrap the last two in readFile() and join them to form a web identity.
    std::string m_dir, m_renewed, m_keyOf;
};

// Each row makes one upload. An empty storeName means that it must be refused with the fixed 400
// body before control is run; otherwise the command, the reply and the stored file are checked.
// The accepted rows show how usage decides the name: VPN turns ca.CRT into CA/ca-ipsec.pem, root
// turns x.crt into cafile.pem, and NONE keeps my.pem.
TEST_F(VeranoCertificateTest, UploadsInstallByUsageAndRefuseWhatDoesNotFit)
{
    const std::string cert = readFile(m_certs->caFile());
    const std::string bad = "{\n    \"status\": \"400 Bad Request\",\n    \"timestamp\": \"<time>\"\n}\n";
    struct Case {
        const char *label;
        std::string content, name;
        const char *usage;
        int code;
        std::string location;  // storageLocation when installed
        std::string storeName;  // the name control got ("" nothing run)
    } const cases[] = {
        {"VPN, ca.CRT", cert, "ca.CRT", "VPN", 200, "/etc/certificates/CA/ca-ipsec.pem", "CA/ca-ipsec.pem"},
        {"NONE, my.pem", cert, "my.pem", "NONE", 200, "/etc/certificates/my.pem", "my.pem"},
        {"root", cert, "x.crt", "root", 200, "/etc/certificates/cafile.pem", "cafile.pem"},
        {"NONE may not replace agent.pem", cert, "agent.pem", "NONE", 400, "", ""},
        {"NONE, option-like name", cert, "-x.pem", "NONE", 400, "", ""},
        {"NONE, hidden name", cert, ".x.pem", "NONE", 400, "", ""},
        {"usage Web", cert, "a.pem", "Web", 400, "", ""},
        {"no usage", cert, "a.pem", nullptr, 400, "", ""},
        {"no file part", "", "", "NONE", 400, "", ""},
        {"a .txt file", cert, "a.txt", "NONE", 400, "", ""},
        {"web without its key", readFile(m_renewed), "agent.pem", "web", 400, "", ""},
        {"web with a key of another", readFile(m_renewed) + readFile(m_certs->serverKey()), "w.pem", "web", 400, "",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HttpReply reply = upload(c.content, c.name, c.usage);
        EXPECT_EQ(c.code, reply.code) << reply.body;
        // Taken for refused rows too, before the branch, so that an unexpected command is blamed
        // on the row that caused it and not on the next one.
        std::string log = takeLog("control");
        if (c.storeName.empty()) {
            EXPECT_EQ("", log);
            EXPECT_EQ(bad, masked(reply.body));
            continue;
        }
        // The temporary file's name is known only up to "cert_", so the command is matched in two
        // pieces: its start up to that prefix, and its end with the store name.
        EXPECT_NE(std::string::npos, log.find("\"certificate\", \"add\", \"" + rootPath("/tmp/cert_")));
        EXPECT_NE(std::string::npos, log.find("\", \"" + c.storeName + "\"]")) << log;
        rapidjson::Document d = json(reply.body);
        ASSERT_TRUE(d.IsObject()) << reply.body;
        EXPECT_STREQ("200 OK", d["status"].GetString());
        EXPECT_TRUE(d["data"]["id"].IsString());
        EXPECT_EQ(c.location, d["data"]["storageLocation"].GetString());
        EXPECT_EQ(cert, readFile(rootPath(c.location)));
    }
    // No upload leaves its temporary file behind.
    EXPECT_TRUE(runCommand({"sh", "-c", "! ls " + rootPath("/tmp") + "/cert_* 2>/dev/null"}));
    // Both web rows were refused, so nothing in the table may have restarted the web service.
    EXPECT_EQ("", takeLog("systemctl"));
}

// Separates a tool that fails from one that complains. A non-zero exit status gives 500; an upload
// for which control exits with 0 but prints text gives 400; a listing that exits with 0 but is not
// JSON gives 500 again.
TEST_F(VeranoCertificateTest, ToolFailuresAndComplaintsAreReported)
{
    const std::string cert = readFile(m_certs->caFile());
    steer("", "1");
    EXPECT_EQ(500, upload(cert, "a.pem", "NONE").code);
    steer("no room left\n", "0");
    EXPECT_EQ(400, upload(cert, "a.pem", "NONE").code);
    steer("not json", "0");
    EXPECT_EQ(500, request("GET", "/api/v1/certificates").code);
    steer("", "1");
    EXPECT_EQ(500, request("GET", "/api/v1/certificates").code);
    // A listing up to the output limit is read; past it the tool is stopped as a failure.
    steer("[]" + std::string(1024 * 1024 - 3, ' ') + "\n", "0");
    EXPECT_EQ(404, request("GET", "/api/v1/certificates").code);
    // This makes 2 + 1048574 + 1 = 1048577 bytes, one more than 1 MiB, while the listing before it
    // had exactly 1048576. The padding is white space, so the JSON stays valid and only the size
    // can explain the change from 404 to 500.
    steer("[]" + std::string(1024 * 1024 - 2, ' ') + "\n", "0");
    EXPECT_EQ(500, request("GET", "/api/v1/certificates").code);
    // Elements that are no objects match nothing, for a listing and for a removal alike.
    steer(R"([5, "Id", [7], null])", "0");
    EXPECT_EQ(404, request("GET", "/api/v1/certificates").code);
    EXPECT_EQ(404, request("DELETE", "/api/v1/certificates").code);
    EXPECT_EQ(404, request("DELETE", "/api/v1/certificates/7").code);
    // From here on control works on its own store, which is still empty because the uploads above
    // were answered by steered runs.
    unsteer();
    EXPECT_EQ(404, request("GET", "/api/v1/certificates").code) << "an empty store";
    EXPECT_EQ(404, request("DELETE", "/api/v1/certificates").code);
}

TEST_F(VeranoCertificateTest, WebUploadRestartsTheWebServiceAndReloadsTheIdentityInPlace)
{
    HttpReply reply = upload(readFile(m_renewed) + readFile(m_keyOf), "renewed.pem", "web");
    ASSERT_EQ(200, reply.code) << reply.body;
    EXPECT_EQ("[\"restart\", \"web\"]\n", takeLog("systemctl"));
    // The handshake below must not come before the reload, or it could still be given the old
    // identity, so the server's own message is awaited first.
    EXPECT_TRUE(m_verano.waitOutput("SSL certificate reloaded successfully", 5000));
    // The next handshake presents the new certificate.
    ChildProcess probe;
    const std::string out = rootPath("/tmp/s_client.out");
    // Input from /dev/null ends at once, so s_client closes the connection after the handshake
    // instead of waiting for something to send.
    ASSERT_TRUE(probe.start({"sh", "-c", "openssl s_client -connect 127.0.0.1:8443 </dev/null"}, out));
    // Called only to wait for the end of the probe; the verdict comes from the certificate subject
    // in its output.
    probe.exitCode(20000);
    EXPECT_NE(std::string::npos, readFile(out).find("CN = Renewed")) << readFile(out);
    // Curl still verifies against the test CA, which signed the new certificate as well, so this
    // also shows that the replaced identity is accepted by a client.
    EXPECT_EQ(200, request("GET", "/").code);
}

TEST_F(VeranoCertificateTest, ListingMapsTheToolsMembersInOrder)
{
    // Valid for one more day, so it is not expired yet while the test runs. The expired case comes
    // from a hand-written listing further down.
    const std::string expired = makeIdentity(*m_certs, m_dir, "Expired", 1);
    ASSERT_EQ(200, upload(readFile(m_renewed), "renewed.pem", "NONE").code);
    ASSERT_EQ(200, upload(readFile(expired), "other.crt", "VoIP").code);

    HttpReply all = request("GET", "/api/v1/certificates");
    ASSERT_EQ(200, all.code);
    rapidjson::Document d = json(all.body);
    ASSERT_TRUE(d.IsObject()) << all.body;
    ASSERT_EQ(2u, d["data"]["certificates"].Size());
    EXPECT_EQ(2, d["data"]["total"].GetInt());
    std::string names;
    // RapidJSON iterates members in the order of the text, so joining their names checks presence
    // and order in one comparison. Each name is followed by a space, hence the space at the end of
    // the expected string.
    for (const auto &m : d["data"]["certificates"][0].GetObject())
        names += std::string(m.name.GetString()) + " ";
    EXPECT_EQ("id type usage subject issuer validity Fingerprints serialNumber version ", names);

    const int id = d["data"]["certificates"][0]["id"].GetInt();
    HttpReply one = request("GET", "/api/v1/certificates/" + std::to_string(id));
    ASSERT_EQ(200, one.code);
    rapidjson::Document o = json(one.body);
    const auto &c = o["data"]["certificate"][0];
    names.clear();
    for (const auto &m : c.GetObject())
        names += std::string(m.name.GetString()) + " ";
    // A single certificate has two members more than an entry of the full listing: keyInfo and
    // installationDate.
    EXPECT_EQ("id type usage subject issuer validity Fingerprints keyInfo serialNumber version installationDate ",
              names);
    EXPECT_STREQ("Renewed", c["subject"]["commonName"].GetString());
    EXPECT_STREQ("Phone-Test-CA", c["issuer"]["commonName"].GetString());
    const int days = c["validity"]["daysRemaining"].GetInt();
    // The certificate was issued for 30 days moments ago. Counted in whole days, the remaining
    // time is 29 as soon as a second has passed, and 30 if none has.
    EXPECT_TRUE(days == 29 || days == 30) << days;
    EXPECT_TRUE(c["validity"]["isValid"].GetBool());
    EXPECT_FALSE(c["validity"]["isExpired"].GetBool());
    EXPECT_EQ(404, request("GET", "/api/v1/certificates/999").code);

    // Hand-written listings: an expired certificate, two entries sharing an id.
    steer(R"([{"Id": 7, "Validity": {"NotBefore": "Jan  1 00:00:00 2024 GMT", "NotAfter": "Jan  1 00:00:00 2025 GMT"}},
              {"Id": 7, "Usage": "NONE", "Version": "3"}, {"Id": 8}, 5])",
          "0");
    HttpReply shared = request("GET", "/api/v1/certificates/7");
    ASSERT_EQ(200, shared.code);
    // Both entries with id 7 come back, while id 8 and the bare number 5 are left out. Members
    // missing from the listing are missing here too, and the Version given as a string is dropped.
    // The number of days changes daily, so it is copied from the reply into the expected text and
    // checked on its own afterwards.
    EXPECT_EQ("{\n    \"status\": \"200 OK\",\n    \"timestamp\": \"<time>\",\n    \"data\": {\n"
              "        \"certificate\": [\n            {\n                \"id\": 7,\n"
              "                \"validity\": {\n                    \"notBefore\": \"<time>\",\n"
              "                    \"notAfter\": \"<time>\",\n                    \"daysRemaining\": " +
                  std::to_string(json(shared.body)["data"]["certificate"][0]["validity"]["daysRemaining"].GetInt()) +
                  ",\n                    \"isExpired\": true,\n                    \"isValid\": false\n"
                  "                }\n            },\n            {\n                \"id\": 7,\n"
                  "                \"usage\": \"NONE\"\n            }\n        ]\n    }\n}\n",
              masked(shared.body));
    EXPECT_LT(json(shared.body)["data"]["certificate"][0]["validity"]["daysRemaining"].GetInt(), -300);
    unsteer();
}

// The four uploads are stored as a.pem, b.pem, agent.pem (web) and CA/ca-ipsec.pem (VPN). The
// steps below rely on the removals going in that order: the first by its id, then b.pem, then a
// forced failure at agent.pem, and the last two in a second run.
TEST_F(VeranoCertificateTest, RemovalsOneByOneOrAllStopAtTheFirstFailure)
{
    const std::string cert = readFile(m_certs->caFile());
    ASSERT_EQ(200, upload(cert, "a.pem", "NONE").code);
    ASSERT_EQ(200, upload(cert, "b.pem", "NONE").code);
    ASSERT_EQ(200, upload(readFile(m_renewed) + readFile(m_keyOf), "w.pem", "web").code);
    ASSERT_EQ(200, upload(cert, "ca.pem", "VPN").code);
    // Drops the restart caused by the web upload, so that the comparison at the end sees only what
    // the removals cause.
    takeLog("systemctl");
    HttpReply listing = request("GET", "/api/v1/certificates");
    ASSERT_EQ(200, listing.code);
    rapidjson::Document d = json(listing.body);
    ASSERT_EQ(4u, d["data"]["certificates"].Size());
    const int first = d["data"]["certificates"][0]["id"].GetInt();

    HttpReply one = request("DELETE", "/api/v1/certificates/" + std::to_string(first));
    ASSERT_EQ(200, one.code);
    EXPECT_EQ("{\n    \"status\": \"200 OK\",\n    \"timestamp\": \"<time>\",\n    \"data\": {\n"
              "        \"certificate\": [\n            {\n                \"id\": " + std::to_string(first) +
                  ",\n                \"message\": \"Deleted\"\n            }\n        ]\n    }\n}\n",
              masked(one.body));
    EXPECT_FALSE(fileExists(rootPath("/etc/certificates/a.pem")));
    EXPECT_EQ(404, request("DELETE", "/api/v1/certificates/" + std::to_string(first)).code);

    // All: b.pem goes, agent.pem fails; what went before the failure stays gone.
    writeFile(rootPath("/tmp/control.fail"), "certificate remove agent.pem\n");
    takeLog("control");
    EXPECT_EQ(500, request("DELETE", "/api/v1/certificates").code);
    EXPECT_FALSE(fileExists(rootPath("/etc/certificates/b.pem")));
    EXPECT_TRUE(fileExists(rootPath("/etc/certificates/agent.pem")));
    // unsteer() lifts the forced failure, since it deletes control.fail as well.
    unsteer();

    // The rest: the web certificate restarts the web service; the VPN one is named with CA/.
    takeLog("control");
    EXPECT_EQ(200, request("DELETE", "/api/v1/certificates").code);
    // The systemctl log was not taken after the failed run, so exactly one line here also shows
    // that failing to remove agent.pem restarted nothing.
    EXPECT_EQ("[\"restart\", \"web\"]\n", takeLog("systemctl"));
    EXPECT_NE(std::string::npos, takeLog("control").find("[\"certificate\", \"remove\", \"CA/ca-ipsec.pem\"]"));
    EXPECT_EQ(404, request("GET", "/api/v1/certificates").code);
}

}  // namespace

namespace {

// Rows of the certificate catalogue.
std::string catalogueRows()
{
    ChildProcess sqlite;
    const std::string out = rootPath("/tmp/rows.out");
    // An old result must not be left to be read in place of this query's.
    std::remove(out.c_str());
    // When sqlite3 can't be run or fails, "?" is returned. That can't equal a count such as "0\n",
    // so the caller's comparison fails.
    if (!sqlite.start({"sqlite3", rootPath("/etc/certificates/certs.db"), "SELECT count(*) FROM Trusted;"}, out) ||
        sqlite.exitCode(20000) != 0)
        return "?";
    return readFile(out);
}

// Refusals come first: the content is judged before control runs, so its log, the store and the
// catalogue all stay empty. One broken or unended block is enough to refuse a file, even after a
// good certificate. The second half shows which forms are accepted and what is then stored.
TEST_F(VeranoCertificateTest, UploadsHoldingNoCertificateStoreNothing)
{
    const std::string cert = readFile(m_certs->caFile());
    // A block can fail at two stages: this one has characters outside the Base64 alphabet, while
    // notDer is proper Base64 whose content is not a certificate.
    const std::string badBase64 = "-----BEGIN CERTIFICATE-----\nMIIB!!notbase64!!\n-----END CERTIFICATE-----\n";
    const std::string notDer = "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n";
    struct Case {
        const char *label;
        std::string content, name;
    } const cases[] = {
        {"six bytes of text", "hello\n", "junk.pem"},
        {"100 kB of zero bytes", std::string(100 * 1024, '\0'), "zeros.pem"},
        {"an empty file", "", "empty.pem"},
        {"a private key alone", readFile(m_keyOf), "key.pem"},
        {"a certificate request", readFile(m_dir + "/Renewed.csr"), "req.pem"},
        {"a block that is no Base64", badBase64, "b64.pem"},
        {"a block that is no certificate", notDer, "der.pem"},
        {"a good certificate, then a broken one", cert + notDer, "two.pem"},
        {"a good certificate, then an unended block", cert + "-----BEGIN CERTIFICATE-----\nMIIB\n", "open.pem"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HttpReply reply = upload(c.content, c.name, "NONE");
        EXPECT_EQ(400, reply.code) << reply.body;
        EXPECT_EQ("", takeLog("control"));
        EXPECT_FALSE(fileExists(rootPath("/etc/certificates/" + c.name)));
    }
    // 50 MB of zero bytes: past the upload's limit, refused unread.
    const std::string zeros = m_dir + "/zeros";
    // truncate sets the size without writing data, so the 50 MB normally take up no real disk
    // space. The request is built by hand because upload() would need the whole content as a
    // string in memory.
    ASSERT_TRUE(runCommand({"truncate", "-s", "50M", zeros}));
    HttpReply big = request("PUT", "/api/v1/certificates", "admin", kPassword,
                            {"-F", "certificate=@" + zeros + ";filename=zeros.pem", "-F", "usage=NONE"});
    // 413 sets the refusal for size apart from the 400 that the 100 kB of zero bytes got for their
    // content.
    EXPECT_EQ(413, big.code);
    EXPECT_EQ("", takeLog("control"));
    EXPECT_EQ("0\n", catalogueRows());
    // When nothing matches, the shell hands ls the pattern itself, ls fails, and the "!" turns
    // that into success. One leftover temporary file is enough to make the check fail.
    EXPECT_TRUE(runCommand({"sh", "-c", "! ls " + rootPath("/tmp") + "/cert_* 2>/dev/null"}));

    // A DER certificate goes into the store as PEM, which the listing reads; a bundle with
    // text between its certificates is kept as it came.
    const std::string der = m_dir + "/ca.der", pem = m_dir + "/ca.pem";
    ASSERT_TRUE(runCommand({"openssl", "x509", "-in", m_certs->caFile(), "-outform", "DER", "-out", der}));
    ASSERT_TRUE(runCommand({"openssl", "x509", "-in", m_certs->caFile(), "-out", pem}));
    HttpReply fromDer = upload(readFile(der), "ca.crt", "NONE");
    ASSERT_EQ(200, fromDer.code) << fromDer.body;
    EXPECT_EQ(readFile(pem), readFile(rootPath("/etc/certificates/ca.crt")));
    const std::string bundle = "# roots\n" + cert + "# renewed\n" + readFile(m_renewed);
    ASSERT_EQ(200, upload(bundle, "bundle.pem", "root").code);
    EXPECT_EQ(bundle, readFile(rootPath("/etc/certificates/cafile.pem")));
    HttpReply listing = request("GET", "/api/v1/certificates");
    ASSERT_EQ(200, listing.code);
    // The total counts stored files, not certificates: ca.crt is one and the bundle is one,
    // although it holds two certificates.
    EXPECT_EQ(2, json(listing.body)["data"]["total"].GetInt());
    EXPECT_EQ("2\n", catalogueRows());
}

// The files and their catalogue rows are written directly, because an upload would refuse such
// content. They must still be listed with an id and their usage, and a removal must clear both the
// files and the rows.
TEST_F(VeranoCertificateTest, StoredFilesThatAreNoCertificatesAreListedAndRemovable)
{
    // As a store filled before uploads were checked holds them.
    writeFile(rootPath("/etc/certificates/junk.pem"), "hello\n");
    ASSERT_TRUE(runCommand({"truncate", "-s", "50M", rootPath("/etc/certificates/zeros.pem")}));
    ASSERT_TRUE(runCommand({"sqlite3", rootPath("/etc/certificates/certs.db"),
                            "INSERT INTO Trusted (name, path, usage) VALUES "
                            "('junk.pem', '/etc/certificates/junk.pem', 'NONE'), "
                            "('zeros.pem', '/etc/certificates/zeros.pem', 'NONE');"}));
    HttpReply listing = request("GET", "/api/v1/certificates");
    ASSERT_EQ(200, listing.code) << listing.body;
    rapidjson::Document d = json(listing.body);
    ASSERT_EQ(2, d["data"]["total"].GetInt()) << listing.body;
    EXPECT_STREQ("NONE", d["data"]["certificates"][1]["usage"].GetString());
    const int id = d["data"]["certificates"][0]["id"].GetInt();
    EXPECT_EQ(200, request("GET", "/api/v1/certificates/" + std::to_string(id)).code);
    EXPECT_EQ(200, request("DELETE", "/api/v1/certificates").code);
    EXPECT_FALSE(fileExists(rootPath("/etc/certificates/junk.pem")));
    EXPECT_FALSE(fileExists(rootPath("/etc/certificates/zeros.pem")));
    EXPECT_EQ("0\n", catalogueRows());
}

TEST_F(VeranoCertificateTest, AToolThatHangsIsEndedWithWhatItStarted)
{
    // The time limit is read from the server's environment, so a new process is needed to change
    // it. The configuration daemon is stopped too because startVerano() starts both.
    m_verano.stop();
    m_configd.stop();
    startVerano(encrypted(kPassword), "true", {"VERANO_TEST_COMMAND_MS=1500"});
    steer("[]", "0");
    // The file's presence alone makes control wait. The steered "[]" would give a listing 404 if
    // control were let through, so the 500 has to come from the time limit.
    writeFile(rootPath("/tmp/control.hold"), "");
    const std::string cert = readFile(m_certs->caFile());
    // Each ends when the tool's time is up, as a tool that failed.
    EXPECT_EQ(500, request("GET", "/api/v1/certificates").code);
    EXPECT_EQ(500, request("DELETE", "/api/v1/certificates").code);
    EXPECT_EQ(500, upload(cert, "a.pem", "NONE").code);
    EXPECT_NE(std::string::npos, m_verano.output().find("control ended: it ran over 1500 ms")) << m_verano.output();
    // The tool and the sleeps of its wait went with it.
    EXPECT_TRUE(waitFor([] { return rootProcesses("sim/bin/control").empty() && rootProcesses("sleep").empty(); },
                        10000));
    EXPECT_TRUE(runCommand({"sh", "-c", "! ls " + rootPath("/tmp") + "/cert_* 2>/dev/null"}));
    // Removed separately, because unsteer() doesn't know this file and a later run of control
    // would hang again.
    std::remove(rootPath("/tmp/control.hold").c_str());
    unsteer();
    // The server goes on serving (a listing may not fit the short limit on a loaded machine).
    EXPECT_EQ(200, request("GET", "/").code);
}

TEST_F(VeranoCertificateTest, ToolsHoldNoSocketOfTheServerAndEndWithIt)
{
    const char *const ways[] = {"Enable false", "SIGTERM", "SIGKILL"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        // The first round uses the server that SetUp() started. Each round leaves the server
        // switched off or ended, so the later ones need a new one.
        if (way != ways[0]) {
            m_verano.stop();
            m_configd.stop();
            startVerano(encrypted(kPassword));
        }
        steer("[]", "0");
        writeFile(rootPath("/tmp/control.hold"), "");
        ChildProcess held;
        const std::string out = rootPath("/tmp/held.out");
        std::remove(out.c_str());
        // Started as a child process and not through request(), which would wait for the reply.
        // The request has to stay open while the processes behind it are examined.
        ASSERT_TRUE(held.start(curlArgs("GET", "/api/v1/certificates", "held"), out));
        ASSERT_TRUE(waitFor([] { return !rootProcesses("sim/bin/control").empty(); }, 20000));

        // The tool, the keeper of its group (a copy of the server) and what they run: none
        // holds a socket.
        const pid_t server = m_verano.pid();
        std::vector<pid_t> others = rootProcesses("restserver/verano");
        // The server itself is taken out of the list, since it rightly holds sockets. Exactly one
        // other process with its command line must remain: the keeper.
        others.erase(std::remove(others.begin(), others.end(), server), others.end());
        EXPECT_EQ(1u, others.size());
        for (const char *needle : {"sim/bin/control", "sleep"}) {
            for (pid_t pid : rootProcesses(needle))
                others.push_back(pid);
        }
        // Comparing with an empty list, instead of testing for emptiness, makes a failure print
        // the descriptors that were found.
        for (pid_t pid : others)
            EXPECT_EQ(std::vector<std::string>(), socketsOf(pid)) << readFile("/proc/" + std::to_string(pid) + "/cmdline");

        if (way == ways[0]) {
            // Switching Enable off stops the HTTPS server but not the process, so the waiting
            // request still gets its answer, a 500. After a signal the process is gone, and no
            // reply is checked.
            setConfig("config.System.Verano", "Enable", "false");
            ASSERT_TRUE(m_verano.waitOutput("Verano server stopped", 10000));
            EXPECT_EQ(0, held.exitCode(20000));
            EXPECT_EQ("500", readFile(out));
        } else {
            // SIGKILL can't be caught, so in that round the tools have to end without any help
            // from code in the server process.
            m_verano.signal(way == ways[1] ? SIGTERM : SIGKILL);
            m_verano.wait(10000);
        }
        EXPECT_TRUE(waitFor(
            [&] {
                // The server's pid is left out because with Enable false that process goes on
                // running; only the keeper and the tools have to be gone.
                std::vector<pid_t> left = rootProcesses("restserver/verano");
                left.erase(std::remove(left.begin(), left.end(), server), left.end());
                return left.empty() && rootProcesses("sim/bin/control").empty() && rootProcesses("sleep").empty();
            },
            10000));
        // The hold is lifted only after the wait above, so control can't have ended because it was
        // let go.
        std::remove(rootPath("/tmp/control.hold").c_str());
        unsteer();
    }
}

}  // namespace
