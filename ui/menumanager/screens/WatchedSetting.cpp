// The value a configuration notice brings for one setting.
#include "menumanager/screens/WatchedSetting.h"

#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"

// Looks up the stored value for each key of the notice and keeps the one that matches node and
// param. The loop does not stop at the match, because the later keys are logged too.
std::optional<std::string> watchedValue(const ObserverKeyList &keys, const std::string &node, const std::string &param,
                                        const char *logSource)
{
    std::optional<std::string> watched;
    for (const auto &key : keys) {
        const std::string &keyNode = std::get<0>(key);
        const std::string &keyParam = std::get<1>(key);
        const std::optional<std::string> value = RConfiguration::optionalString(keyNode, keyParam);
        // A key without a value is skipped, so it cannot clear a match found earlier.
        if (!value)
            continue;
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_DEBUG, logSource, __LINE__, "Node: %s; Param: %s; Value: %s",
                 keyNode.c_str(), keyParam.c_str(), value->c_str());
        if (keyNode == node && keyParam == param)
            watched = value;
    }
    return watched;
}
