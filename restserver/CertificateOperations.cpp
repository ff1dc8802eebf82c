// The certificate operations behind the routes: upload and install, list, remove. The store
// belongs to the control tool; the catalogue names the installed files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <httplib.h>
#include <rapidjson/document.h>

#include <phone/run_root.h>

#include "CertificateCatalogue.h"
#include "CertificateCheck.h"
#include "CertificateListing.h"
#include "Command.h"
#include "JsonText.h"
#include "RestServer.h"
#include "service/ServiceLog.h"

namespace Verano {

namespace {
const char kLogSource[] = "RestServer";

// A usage with a store name of its own drops the uploaded file's name, so each such usage has one
// fixed place in the store.
struct Usage {
    const char *usage;
    const char *storeName;  // nullptr: the uploaded file's own name
};
const Usage kUsages[] = {
    {"root", "cafile.pem"}, {"VoIP", "client.pem"}, {"VPN", "ca-ipsec.pem"}, {"web", "agent.pem"}, {"NONE", nullptr},
};

// The match is exact and keeps case: "VPN" is found, "vpn" is not. The pointer leads into the
// static table and stays good.
const Usage *findUsage(const std::string &usage)
{
    for (const Usage &u : kUsages) {
        if (usage == u.usage)
            return &u;
    }
    return nullptr;
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A file name that may stand in the store under its own name: not one of the names the
// usages own, nothing read as an option or hidden, no control characters.
bool plainStoreName(const std::string &name)
{
    if (name.empty() || name[0] == '-' || name[0] == '.')
        return false;
    for (const Usage &u : kUsages) {
        if (u.storeName && name == u.storeName)
            return false;
    }
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The upload's temporary file: made private, removed with this object whatever happens.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &content)
    {
        std::string pattern = phone_path("/tmp/cert_XXXXXX");
        // mkstemp replaces the six X in place, so it needs a writable buffer with a terminator. It
        // creates the file readable and writable by its owner only.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0)
            return;
        // Set before the write, so the destructor removes the file even when the write fails. If
        // mkstemp failed, the path stays empty and nothing is removed.
        m_path = name.data();
        // A short write counts as a failure and is not retried.
        bool whole = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        m_written = whole;
    }
    ~TemporaryFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    // A copy would remove the file while the other object still uses it.
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool written() const { return m_written; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};

void restartWebService()
{
    int status = 0;
    // The status is not looked at: a failed restart does not change the reply.
    runCommand({"systemctl", "restart", "web"}, status);
}

// data must be built with document's allocator. AddMember moves it into the document and leaves it
// null for the caller.
RestServer::Reply okReply(rapidjson::Document &document, rapidjson::Value &data)
{
    auto &a = document.GetAllocator();
    document.AddMember("status", "200 OK", a);
    document.AddMember("timestamp", rapidjson::Value(RestServer::timestamp().c_str(), a), a);
    document.AddMember("data", data, a);
    return {200, jsonText(document)};
}

// The listing of user-defined certificates; nullptr status -1 when the tool failed.
bool readListing(rapidjson::Document &listing)
{
    int status = 0;
    const std::string out = runCommand({"control", "certificate", "show", "user-defined"}, status);
    if (status != 0)
        return false;
    // True says only that the tool succeeded. Whether its output parsed, and as an array, is left
    // to the callers.
    listing.Parse(out.c_str(), out.size());
    return true;
}
}  // namespace

std::string RestServer::certificateFile(const std::string &usage, const std::string &name)
{
    const Usage *u = findUsage(usage);
    // For NONE, and for a usage not in the table, the given name is returned.
    return u && u->storeName ? u->storeName : name;
}

RestServer::Reply RestServer::addCertificate(const httplib::Request &request)
{
    if (!request.is_multipart_form_data() || !request.has_file("certificate"))
        return sendStatus(400);
    const httplib::MultipartFormData part = request.get_file_value("certificate");
    // A missing usage becomes the empty string, which matches no table entry and ends in 400.
    const std::string usage = request.has_file("usage") ? request.get_file_value("usage").content : "";
    if (!findUsage(usage))
        return sendStatus(400);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "dir/a.pem" becomes "a.pem".
    const std::string fileName = part.filename.substr(part.filename.find_last_of('/') + 1);
    const size_t dot = fileName.rfind('.');
    // Compared in lower case, so "a.PEM" passes; a name without a dot has an empty ending and is
    // refused.
    const std::string ending = dot == std::string::npos ? "" : lower(fileName.substr(dot));
    if (ending != ".pem" && ending != ".crt")
        return sendStatus(400);
    // Only NONE stores a file under its uploaded name, so only there does the name itself need
    // checking.
    if (usage == "NONE" && !plainStoreName(fileName)) {
        SLOG_WARNING("Certificate file name refused for usage NONE");
        return sendStatus(400);
    }
    // Checked before anything is written: what the store cannot list could not be removed.
    std::string stored;
    if (!checkCertificate(part.content, stored)) {
        SLOG_WARNING("Certificate refused: the file holds no X.509 certificate");
        return sendStatus(400);
    }
    // The web identity serves every HTTPS server of the phone: only a matching pair goes in.
    if (usage == "web" && !TlsIdentity::isMatchingPair(part.content)) {
        SLOG_WARNING("Web certificate refused: no matching certificate and private key");
        return sendStatus(400);
    }

    const std::string storeName = certificateFile(usage, fileName);
    {
        // The block limits the file's life to the tool's run. It is removed on the early returns
        // too, and before the catalogue is read.
        TemporaryFile temporary(stored);
        if (temporary.path().empty() || !temporary.written())
            return sendStatus(500);
        int status = 0;
        // The VPN certificate goes under CA/ in the store, while the catalogue look-ups below use
        // its name without that prefix.
        const std::string out = runCommand(
            {"control", "certificate", "add", temporary.path(), usage == "VPN" ? "CA/" + storeName : storeName},
            status);
        if (status != 0)
            return sendStatus(500);
        // The tool can exit with 0 and still refuse the file; any output is taken as a refusal and
        // answered with 400.
        if (!out.empty())
            return sendStatus(400);
    }
    // Read back after the add: a certificate without both an id and a path in the catalogue counts
    // as not installed.
    const std::string id = findCertificateByName("id", storeName);
    const std::string path = findCertificateByName("path", storeName);
    if (id.empty() || path.empty())
        return sendStatus(500);
    if (usage == "web") {
        restartWebService();
        // Loads the upload itself, which was checked above to hold both certificate and private
        // key. A 500 from here comes after the store has changed and the web service was
        // restarted.
        if (m_identity.loadPem(part.content)) {
            SLOG_INFO("SSL certificate reloaded successfully");
        } else {
            SLOG_ERROR("Unable to apply new certs!");
            return sendStatus(500);
        }
    }
    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    rapidjson::Value data(rapidjson::kObjectType);
    data.AddMember("id", rapidjson::Value(id.c_str(), a), a);
    data.AddMember("storageLocation", rapidjson::Value(path.c_str(), a), a);
    return okReply(document, data);
}

// A negative id asks for all certificates, any other for that one with its extra members.
RestServer::Reply RestServer::getCertificates(int id)
{
    rapidjson::Document listing;
    if (!readListing(listing) || listing.HasParseError() || !listing.IsArray())
        return sendStatus(500);
    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    for (const auto &element : listing.GetArray()) {
        // An element without an integer Id counts as -1, so it appears in the full list but never
        // matches a requested id.
        if (element.IsObject() && (id < 0 || listingId(element) == id))
            list.PushBack(certificateReply(element, id >= 0, a), a);
    }
    // An empty store is answered with 404 in the full list as well.
    if (list.Empty())
        return sendStatus(404);
    rapidjson::Value data(rapidjson::kObjectType);
    // Taken before AddMember moves the list away, after which it would no longer be an array.
    const rapidjson::SizeType total = list.Size();
    data.AddMember(rapidjson::StringRef(id >= 0 ? "certificate" : "certificates"), list, a);
    if (id < 0)
        data.AddMember("total", total, a);
    return okReply(document, data);
}

RestServer::Reply RestServer::deleteCertificates(int id)
{
    rapidjson::Document listing;
    if (!readListing(listing))
        return sendStatus(500);
    if (listing.HasParseError() || !listing.IsArray() || listing.Empty())
        return sendStatus(404);
    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    // The listing is read once and the removals run one by one. A failure ends with 500 at once;
    // certificates already removed stay removed and are not named in the reply.
    for (const auto &element : listing.GetArray()) {
        const int elementId = listingId(element);
        if (!element.IsObject() || (id >= 0 && elementId != id))
            continue;
        // Looked up before the removal, which needs the name, while the usage is needed after it.
        std::string name = findCertificateById("name", elementId);
        const std::string usage = findCertificateById("usage", elementId);
        if (name.empty())
            return sendStatus(500);
        // Puts back the prefix that the upload gave the VPN certificate, since the catalogue's
        // name lacks it.
        if (name == "ca-ipsec.pem")
            name = "CA/" + name;
        int status = 0;
        runCommand({"control", "certificate", "remove", name}, status);
        if (status != 0)
            return sendStatus(500);
        // The catalogue's usage is compared without regard to case, unlike the upload's.
        if (lower(usage) == "web")
            restartWebService();
        rapidjson::Value entry(rapidjson::kObjectType);
        // An Id that is present but no integer is reported as -1; without any Id the member is
        // left out.
        if (elementId >= 0 || element.HasMember("Id"))
            entry.AddMember("id", elementId, a);
        entry.AddMember("message", "Deleted", a);
        list.PushBack(entry, a);
    }
    // Reached when no element has the requested id, or when the listing holds no objects.
    if (list.Empty())
        return sendStatus(404);
    rapidjson::Value data(rapidjson::kObjectType);
    data.AddMember("certificate", list, a);
    return okReply(document, data);
}

}  // namespace Verano
