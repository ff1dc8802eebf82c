// The value a configuration notice brings for the one setting a chooser screen shows.
#pragma once

#include <optional>
#include <string>

#include "ipcmessagequeue/ObserverKeys.h"

// Every entry of keys that has a stored value is logged at debug level under logSource
// ("Node: %s; Param: %s; Value: %s"). Returns the stored value of node and param when keys
// name them, nullopt otherwise (or when the setting has no value). Main thread only.
std::optional<std::string> watchedValue(const ObserverKeyList &keys, const std::string &node, const std::string &param,
                                        const char *logSource);
