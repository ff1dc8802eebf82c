// The largest file of each kind a download may bring; a larger download is stopped and
// removed (/tmp is RAM on the phone). Shared with the TR-069 client, which takes
// configuration files too.
#pragma once

#include <cstddef>

namespace Pellam {

constexpr size_t kMaxListBytes = 64 * 1024;  // firmware manifest, certificate list
constexpr size_t kMaxCertificateBytes = 1024 * 1024;
constexpr size_t kMaxConfigurationBytes = 8 * 1024 * 1024;
constexpr size_t kMaxPhonebookBytes = 8 * 1024 * 1024;

}  // namespace Pellam
