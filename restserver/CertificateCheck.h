// An uploaded certificate file, checked before anything of it is stored.
#pragma once

#include <string>

namespace Verano {

// True for PEM text whose certificate blocks all parse as X.509 (at least one; other blocks,
// such as a private key, and text between blocks are kept) and for one DER certificate.
// stored is what goes into the store: the PEM text unchanged, or the DER certificate
// written as PEM, the form the store's listing reads.
bool checkCertificate(const std::string &content, std::string &stored);

}  // namespace Verano
