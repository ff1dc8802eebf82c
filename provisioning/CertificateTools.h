// The grammar of a certificate list line: [directory/]kind https-URL, for example
// "CA/cafile https://10.0.0.5/ca.pem".
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace Pellam {

struct CertificateEntry {
    std::string directory;  // with its trailing '/', empty when absent
    std::string kind;       // "agent", "cafile" or "client"
    std::string url;
};

class CertificateTools {
public:
    // The valid lines of a downloaded list, in order; every other line is logged and skipped.
    static std::vector<CertificateEntry> readList(std::istream &list);
};

}  // namespace Pellam
