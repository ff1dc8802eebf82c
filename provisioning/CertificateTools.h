// The grammar of a certificate list line: [directory/]kind https-URL, for example
// "CA/cafile https://10.0.0.5/ca.pem".
#pragma once

#include <string>

namespace Pellam {

class CertificateTools {
public:
    // Whether the line is a valid entry; logs the warning naming the line when it is not.
    // A directory with a ".." component, or one beginning with '-', is not valid.
    static bool validateLine(const std::string &line);
    // The pieces of a valid line: the directory with its trailing '/' (empty when absent), the
    // kind ("agent", "cafile" or "client") and the URL.
    static std::string directoryOf(const std::string &line);
    static std::string kindOf(const std::string &line);
    static std::string urlOf(const std::string &line);
};

}  // namespace Pellam
