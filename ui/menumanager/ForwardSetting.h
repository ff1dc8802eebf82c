// The rule the settings screens that write a call forward follow: a forward (always, on
// busy, on no answer) is never stored as on without a number, which would send callers to
// an empty address (a forward key without a number is inert already). Main thread only.
#pragma once

#include <string>

namespace ForwardSetting {

// True when writing value to param of node would leave a forward of an account on without a
// number (Enable "true" with no stored Number, or an empty Number while it is on). The user
// is then told why on the error screen and the caller must not write. Other settings: false.
bool refused(const std::string &node, const std::string &param, const std::string &value);

// True when the forward of node is on and has a number: a forward without one forwards
// nothing (the SIP program takes it as off).
bool isOn(const std::string &node);

}  // namespace ForwardSetting
