// Look-ups in the certificate catalogue /etc/certificates/certs.db (table Trusted), kept by
// the control tool.
#pragma once

#include <string>

namespace Verano {

// One column ("id", "name", "path" or "usage") of the first row whose name, or id, equals the
// value; empty when there is none or the column is another.
std::string findCertificateByName(const std::string &column, const std::string &name);
std::string findCertificateById(const std::string &column, int id);

}  // namespace Verano
