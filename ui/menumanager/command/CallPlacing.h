// What the call, BLF and pickup keys share when a press places a call: on which screens a
// press counts, the refusal of a disabled account, and the call itself (added to the calls
// manager, shown on the call screen, sent to the SIP program). Main thread only.
#pragma once

#include <QString>

namespace CallPlacing {

// The top screen is the idle, call, dial-number or BLF pickup screen; withTransferAndForward
// adds the screens named "Transfer" and "Forward".
bool topTakesCall(bool withTransferAndForward);
// Shows the account-disabled error for 3 s when the account is disabled; true then.
bool refuseDisabledAccount(int account);
// Adds the call, takes the audio device in standby, enters the call screen on it and sends
// it with the pickup flag. The id; -1 when the calls manager could not add it. Logs with the
// caller's source and step (its function name).
int place(const QString &number, int account, bool pickup, const char *logSource, const char *step);

}  // namespace CallPlacing
