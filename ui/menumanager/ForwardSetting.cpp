// The number rule of the call forwards.
#include "menumanager/ForwardSetting.h"

#include <regex>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"

namespace {
const char kLogSource[] = "menumanager/ForwardSetting";

bool isForwardNode(const std::string &node)
{
    static const std::regex forward(R"(config\.VoIP\.Accounts\.Account[0-9]+\.SupplementaryServices\.(CFU|CFB|CFNR))");
    return std::regex_match(node, forward);
}

void tellRefused(const std::string &node)
{
    ULOG_WARNING("%s: a forward without a number is not switched on", node.c_str());
    ScreenStack::instance().showError("loc.ForwardNeedsNumber", "A forward needs a number");
}
}  // namespace

namespace ForwardSetting {

bool refused(const std::string &node, const std::string &param, const std::string &value)
{
    if (!isForwardNode(node))
        return false;
    bool without = false;
    if (param == "Enable" && value == "true")
        without = RConfiguration::optionalString(node, "Number").value_or("").empty();
    else if (param == "Number" && value.empty())
        without = RConfiguration::optionalBool(node, "Enable").value_or(false);
    if (without)
        tellRefused(node);
    return without;
}

}  // namespace ForwardSetting
