// Running the ACS double and reading what it recorded.
#include "acs_double.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include "testing/Deadline.h"
#include "testing/Files.h"

namespace tr069_test {

AcsDouble::AcsDouble(const std::string &dir) : m_dir(dir) {}

AcsDouble::~AcsDouble()
{
    stop();
}

bool AcsDouble::start(const std::string &settingsJson)
{
    // A plain text search, not a parse: the quoted word anywhere in the settings makes url answer
    // with https.
    m_tls = settingsJson.find("\"tls\"") != std::string::npos;
    // The caller's members are spliced in without outer braces, so "sessions": [] gives {"record":
    // ..., "ports": ..., "sessions": []}. Empty settings add no comma, which keeps the JSON valid.
    std::string settings = "{\"record\": \"" + m_dir + "/acs.jsonl\", \"ports\": \"" + m_dir + "/acs.ports\"" +
                           (settingsJson.empty() ? "" : ", " + settingsJson) + "}";
    phone_test::writeFile(m_dir + "/acs.json", settings);
    // A ports file left by an earlier run would end the wait below at once with old numbers, and
    // an old record would mix into the new one.
    unlink((m_dir + "/acs.ports").c_str());
    unlink((m_dir + "/acs.jsonl").c_str());
    if (!m_process.start({"/usr/bin/python3", phone_test::sourcePath("tr069/tests/acs/acs_double.py"), m_dir + "/acs.json"},
                         m_dir + "/acs.out"))
        return false;
    // Also ends when the child exits, so a script that fails early does not use up the whole
    // time-out. The port check at the end then decides.
    bool up = phone_test::waitFor([&] { return phone_test::fileExists(m_dir + "/acs.ports") || !m_process.running(); },
                                   phone_test::kPeerStartMs);
    if (!up)
        return false;
    std::istringstream in(phone_test::readFile(m_dir + "/acs.ports"));
    in >> m_ports[0] >> m_ports[1];
    return m_ports[0] > 0 && m_ports[1] > 0;
}

void AcsDouble::stop()
{
    if (m_process.pid() > 0)
        m_process.stop(2000);
}

std::string AcsDouble::url(int listener) const
{
    // listener must be 0 or 1; it is not checked.
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_ports[listener]) + "/acs";
}

static std::string str(const rapidjson::Value &v, const char *key)
{
    // A missing or non-string member reads as "". HasMember must come before the lookup, since
    // rapidjson asserts on a name that is not there.
    if (!v.IsObject() || !v.HasMember(key) || !v[key].IsString())
        return "";
    return v[key].GetString();
}

std::vector<Exchange> AcsDouble::exchanges() const
{
    std::vector<Exchange> out;
    std::istringstream in(phone_test::readFile(m_dir + "/acs.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        // The double may still be writing, and a half-written last line does not parse. It is
        // skipped here and found by a later call.
        if (d.HasParseError() || !d.IsObject())
            continue;
        Exchange e;
        e.session = d.HasMember("session") && d["session"].IsInt() ? d["session"].GetInt() : -1;
        e.connection = d.HasMember("connection") && d["connection"].IsInt() ? d["connection"].GetInt() : 0;
        e.listener = d.HasMember("listener") && d["listener"].IsInt() ? d["listener"].GetInt() : 0;
        e.direction = str(d, "direction");
        e.element = str(d, "element");
        e.id = str(d, "id");
        e.auth = str(d, "auth");
        e.cookie = str(d, "cookie");
        e.status = d.HasMember("status") && d["status"].IsInt() ? d["status"].GetInt() : 0;
        e.envelope = str(d, "envelope");
        if (d.HasMember("violations") && d["violations"].IsArray())
            for (auto &v : d["violations"].GetArray())
                if (v.IsString())
                    e.violations.push_back(v.GetString());
        if (d.HasMember("items") && d["items"].IsArray())
            for (auto &v : d["items"].GetArray())
                if (v.IsString())
                    e.items.push_back(v.GetString());
        // A record may hold a list "violations", a single "violation" or both; they end up in the
        // same vector.
        if (d.HasMember("violation") && d["violation"].IsString())
            e.violations.push_back(d["violation"].GetString());
        if (d.HasMember("fault") && d["fault"].IsObject()) {
            // faultcode and FaultCode are two separate members that differ only in case.
            e.faultcode = str(d["fault"], "faultcode");
            e.faultCode = str(d["fault"], "FaultCode");
            e.faultString = str(d["fault"], "FaultString");
        }
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> AcsDouble::received() const
{
    std::vector<std::string> out;
    for (const Exchange &e : exchanges())
        if (e.direction == "in")
            out.push_back(e.element);
    return out;
}

std::vector<Exchange> AcsDouble::receivedOf(const std::string &element) const
{
    std::vector<Exchange> out;
    for (const Exchange &e : exchanges())
        if (e.direction == "in" && e.element == element)
            out.push_back(e);
    return out;
}

std::vector<std::string> AcsDouble::violations() const
{
    std::vector<std::string> out;
    // Takes records of any direction, unlike received and receivedOf, and puts the element in
    // front of the text, as in "Inform: text".
    for (const Exchange &e : exchanges())
        for (const std::string &v : e.violations)
            out.push_back(e.element + ": " + v);
    return out;
}

bool makeTestCa(const std::string &dir, const std::string &prefix, const std::string &cn)
{
    std::string p = dir + "/" + prefix;
    std::string ext = p + "-ext.cnf";
    // The name goes in as an IP entry, so cn must be an IP address, not a host name.
    phone_test::writeFile(ext, "subjectAltName=IP:" + cn + "\n");
    // Three steps joined by &&: a self-signed CA, a server key with its request, and the signing
    // of that request. With prefix "a" the results are a-ca.pem, a-server.key and a-server.pem.
    // The paths are not quoted, so dir and prefix must hold no spaces or shell characters.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " + p + "-ca.key -out " + p +
        "-ca.pem >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -subj /CN=" + cn + " -keyout " + p +
        "-server.key -out " + p + "-server.csr >/dev/null 2>&1 && openssl x509 -req -in " + p + "-server.csr -CA " +
        p + "-ca.pem -CAkey " + p + "-ca.key -CAcreateserial -days 2 -extfile " + ext + " -out " + p +
        "-server.pem >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

}  // namespace tr069_test
