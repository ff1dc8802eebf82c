// Before a configuration reset: the TR-069 client's status file removed.
#include "menumanager/ConfigurationReset.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/ConfigurationReset";
const char kTr069Status[] = "/etc/tessaly/.tr069_status";
}  // namespace

namespace ConfigurationReset {

// The directory is cut off, so a full path and a bare name match alike. The arguments must match
// exactly: the script with an extra argument is not taken for a reset.
bool isReset(const QStringList &argv)
{
    if (argv.isEmpty())
        return false;
    const QString program = argv.first().section('/', -1);
    return (program == "reset_config.sh" && argv.size() == 1) ||
           (program == "control" && argv.mid(1) == QStringList{"phone", "reset", "config"});
}

void forgetAcs()
{
    // A file that is already absent is the wanted result, so ENOENT passes without a log line.
    if (unlink(phone_path(kTr069Status).c_str()) == 0)
        ULOG_INFO("%s removed", kTr069Status);
    else if (errno != ENOENT)
        ULOG_ERROR("Can't remove %s: %s", kTr069Status, strerror(errno));
}

QString saveProgram()
{
    return "save_tessaly.sh";
}

}  // namespace ConfigurationReset
