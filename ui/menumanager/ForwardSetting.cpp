// The number rule of the call forwards.
#include "menumanager/ForwardSetting.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/StatusLines.h"

namespace {
const char kLogSource[] = "menumanager/ForwardSetting";

// The lambda stops at the first of an account's three forward nodes that equals node; a result of
// -1 from findAccount is read as no match.
bool isForwardNode(const std::string &node)
{
    return AccountManager::findAccount([&](int account) {
               for (const char *service : {"CFU", "CFB", "CFNR"})
                   if (node == AccountServices::serviceNode(account, service))
                       return true;
               return false;
           }) != -1;
}

std::string storedNumber(const std::string &node)
{
    // A Number that was never stored reads as empty, so both cases count as having no number.
    return RConfiguration::optionalString(node, "Number").value_or("");
}

bool storedEnable(const std::string &node)
{
    return RConfiguration::optionalBool(node, "Enable").value_or(false);
}

void tellRefused(const std::string &node)
{
    ULOG_WARNING("%s: a forward without a number is not switched on", node.c_str());
    ScreenStack::instance().showError("loc.ForwardNeedsNumber", "A forward needs a number");
}
}  // namespace

namespace ForwardSetting {

// Judges the new value against the other half as it is stored now, so callers must write in order:
// Number before Enable "true", and Enable "false" before an empty Number. Clearing Number while
// Enable is stored as true is refused; once Enable is false it passes.
bool refused(const std::string &node, const std::string &param, const std::string &value)
{
    if (!isForwardNode(node))
        return false;
    bool without = false;
    if (param == "Enable" && value == "true")
        without = storedNumber(node).empty();
    else if (param == "Number" && value.empty())
        without = storedEnable(node);
    if (without)
        tellRefused(node);
    return without;
}

bool isOn(const std::string &node)
{
    return storedEnable(node) && !storedNumber(node).empty();
}

}  // namespace ForwardSetting
