// What the remote phonebook screens share: the texts of a copy into the local phonebook,
// the screen that shows them, and the auto-provisioning program's answer to an update.
#pragma once

#include <QString>

#include "ipcmessagequeue/MQPackage.h"
#include "phonebook/PhoneBookManager.h"

class BaseScreen;

namespace RemoteBook {

// The localised text of a contact's or a group's copy into the local phonebook.
QString contactSaveText(PhoneBookManager::SaveResult result);
QString groupSaveText(PhoneBookManager::SaveResult result);
// Enters the result screen of that menu name with the text.
void showSaveResult(const char *screen, const QString &text);

// The update answer's results.
enum UpdateResult { updateFailed = 0, updateConverted = 1, updateUnchanged = 2 };
// True with *result set when the package is an update answer meant for screen: the
// screen's body is on the display (only the top screen's is) and the package carries its
// result byte.
bool updateAnswerFor(const BaseScreen *screen, const MQPackage *package, int *result);
// The screens above the groups list: a newly converted book closes them down to the list,
// which reloads. True when the answer was for screen.
bool closeOnConvertedBook(const BaseScreen *screen, const MQPackage *package);

}  // namespace RemoteBook
