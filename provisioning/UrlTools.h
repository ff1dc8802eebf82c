// Provisioning URLs: the device variables, the split into server and path, and joining.
#pragma once

#include <string>

#include "AutoprovisionSettings.h"
#include "FactoryParams.h"

namespace Pellam {

// Replaces $MAC, $MA, $SN, $PN, $SWVER, $HWVER (in that order) by the device facts; with
// stripColons the MAC loses its colons. Unchanged when the facts are not valid.
std::string substituteVariables(const std::string &text, const FactoryParams &facts, bool stripColons);

// Scheme and host ("tftp://10.0.0.5"), and the path without its outer slashes; empty when
// the URL does not have the provisioning form.
std::string urlServerPart(const std::string &url);
std::string urlPathPart(const std::string &url);

// cell = "server/path" when both are non-empty; otherwise the cell is left as it is.
void joinUrl(StringSetting &cell, const std::string &server, const std::string &path);

// True only when text is longer than suffix and ends with it.
bool endsWith(const std::string &text, const std::string &suffix);

// The URL with any user information before the host removed, for log lines.
std::string urlForLog(const std::string &url);

}  // namespace Pellam
