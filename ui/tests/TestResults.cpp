// The test manager's result file and its upload.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <phone/run_root.h>

#include "database/Monitoring.h"
#include "log/Log.h"
#include "tests/ResultUpload.h"
#include "tests/TestManager.h"
#include "tests/TestUnit.h"

namespace {
// Turns the tests' results into a text file and hands it to ResultUpload. The callers take the
// name once from resultFileName(), then pass it to writeResults() and sendResults(), so both work
// on the same file even if the LAN address changes in between. The directory is mapped through
// phone_path() in both places.
const char kLogSource[] = "tests/TestManager";
const char kStatusDir[] = "/tmp/status/";
const int kTftpServerOption = 66;

// The LAN address names a file and the remote copy: only an address text (IPv4 or IPv6)
// may do that.
bool isAddressText(const QString &text)
{
    // Only the length and the characters are checked, not the form of an address. A '/' cannot
    // pass, so the name stays a single file in the status directory; an address with a '%' zone
    // suffix is refused and gives "null.test".
    if (text.isEmpty() || text.size() > 45)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '.' || u == ':'))
            return false;
    }
    return true;
}

const char *resultText(int result)
{
    switch (result) {
    case TestUnit::Success: return ": Success\n";
    case TestUnit::Error: return ": Error\n";
    default: return ": Not passed\n";
    }
}

bool linked(const char *iface)
{
    int link = 0;
    int speed = 0;
    QString duplex;
    // A failed read counts as no link. The speed does not matter here, unlike in the network test.
    return Monitoring::instance().getPhyState(iface, link, speed, duplex) == 0 && link != 0;
}
}  // namespace

std::string TestManager::resultFileName() const
{
    QString address = Monitoring::instance().getColumn("LAN", "IPAddress");
    if (!isAddressText(address))
        address = "null";
    const std::string name = address.toStdString() + ".test";
    ULOG_DEBUG("File result is %s", name.c_str());
    return name;
}

bool TestManager::writeResults(const std::string &name)
{
    std::string text;
    const bool firstRun = TestUnit::isFirstRun();
    if (firstRun)
        text += "Start: Success\n";
    // Stops before the last entry, the result screen: of ten tests, 0 to 8 are written, each as a
    // line like "Ethernet: Success".
    for (int i = 0; i + 1 < m_tests.size(); ++i)
        if (const TestUnit *unit = test(i))
            text += unit->resultName() + resultText(unit->result());
    if (firstRun)
        text += m_resetConfirmed ? "ResetToDefaults: Success\n" : "ResetToDefaults: Not passed\n";

    const std::string path = phone_path(kStatusDir) + name;
    FILE *file = fopen(path.c_str(), "w");
    if (!file) {
        ULOG_ERROR("Can't write the result file %s%s: %s", kStatusDir, name.c_str(), strerror(errno));
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose() comes first in the condition so that the file is closed even after a short write;
    // buffered data may reach the file only here, so its failure counts too.
    if (fclose(file) != 0 || !written) {
        ULOG_ERROR("Can't write the result file %s%s: %s", kStatusDir, name.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// Each early return only logs; the next completed test tries again.
void TestManager::sendResults(const std::string &name)
{
    if (!linked("lan") && !linked("pc")) {
        ULOG_ERROR("No link!");
        return;
    }
    QString server;
    if (!Monitoring::instance().getDHCPOption(kTftpServerOption, server)) {
        ULOG_ERROR("No TFTP server!");
        return;
    }
    if (const char *why = ResultUpload::refusal(server)) {
        ULOG_ERROR("No TFTP server! Option %d refused: %s", kTftpServerOption, why);
        return;
    }
    const QString remote = QString::fromStdString(name);
    // The client reads the full local path, while the server is given the bare name.
    ResultUpload::instance().put(QString::fromStdString(phone_path(kStatusDir) + name), remote, server);
}
