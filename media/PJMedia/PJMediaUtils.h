// Error logger and log bridge of the media layer: its failures and its own log output go to
// the program's log.
#pragma once

#include <string>

namespace Mirth {

class PJMediaUtils {
public:
    // Logs "text: reason" at error level; reason is the media layer's description of the
    // failure, cut to 80 characters.
    static void logError(const char *text, const std::string &reason);

    // Points the media layer's log output at logFunction(); the back-end calls it once.
    static void installLogFunction();

    // PJLevel: 0 or below silences the media layer, 1 errors, 2 also warnings, 3 also info,
    // 4 and above also debug. Also sets the layer's own level. Any thread.
    static void setLevel(int level);
    static int level();

    // The layer's log function: severity 0 and 1 at error level, 2 warning, 3 info, 4 and
    // above debug, each only when PJLevel reaches it. Any thread.
    static void logFunction(int severity, const char *source, int line, const char *text);
};

}  // namespace Mirth
