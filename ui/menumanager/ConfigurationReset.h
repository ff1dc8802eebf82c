// What comes before a reset of the phone's configuration, whichever screen starts it: the
// TR-069 client's status file goes, so that the client's next start introduces the reset phone
// to its ACS anew (a bootstrap), and the client's files are saved to flash after that change.
#pragma once

#include <QString>
#include <QStringList>

namespace ConfigurationReset {

// True for a command line that resets the configuration: the reset script
// (/usr/bin/reset_config.sh) or `control phone reset config`.
bool isReset(const QStringList &argv);
// Removes the TR-069 client's status file (under the run root); a failure other than its
// absence is logged.
void forgetAcs();
// The program that saves the TR-069 client's files to flash, run after forgetAcs().
QString saveProgram();

}  // namespace ConfigurationReset
