// Remote phonebook results.
#include "menumanager/screens/RemoteBookResults.h"

#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BaseScreen.h"

namespace RemoteBook {

namespace {
QString localised(const char *key, const char *fallback)
{
    return QString::fromStdString(Localization::instance().text(key, fallback));
}
}  // namespace

// Partly exists only in the group texts: here it falls to the default with every other result that
// is not Saved or Duplicate, and reads as a failed save.
QString contactSaveText(PhoneBookManager::SaveResult result)
{
    using R = PhoneBookManager::SaveResult;
    switch (result) {
    case R::Saved: return localised("loc.contactSavedSuccess", "Contact saved");
    case R::Duplicate: return localised("loc.contactAlreadyExist", "Contact already exists");
    default: return localised("loc.contactSaveFailed", "Contact could not be saved");
    }
}

QString groupSaveText(PhoneBookManager::SaveResult result)
{
    using R = PhoneBookManager::SaveResult;
    switch (result) {
    case R::Saved: return localised("loc.groupSavedSuccess", "Group saved");
    case R::Duplicate: return localised("loc.groupAlreadyExist", "Group already exists");
    case R::Partly: return localised("loc.groupSavedPartly", "Group saved without some of its contacts");
    default: return localised("loc.groupSaveFailed", "Group could not be saved");
    }
}

void showSaveResult(const char *screen, const QString &text)
{
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create(screen), new ScreenMsg(text, -1));
}

// The order of the tests matters: the package is checked for null before its type and length are
// read, and the length before payload[0]. When false comes back, *result is untouched, so callers
// set it beforehand and look at it only after true. screen itself must not be null.
bool updateAnswerFor(const BaseScreen *screen, const MQPackage *package, int *result)
{
    const CustomQWidget *body = screen->getMainWidget();
    if (!body || !body->isVisible() || !package || package->type != MQType::remoteBookUpdateResponse ||
        package->length < 1)
        return false;
    *result = package->payload[0];
    return true;
}

// True means the answer was taken, not that anything closed. A result byte of 2 (unchanged) or 0
// (failed) gives true and leaves the stack alone; 1 (converted) gives true and exits the top
// screen with a closeCascade message, which RemoteBookSearchScreen::show() passes on when it is
// uncovered.
bool closeOnConvertedBook(const BaseScreen *screen, const MQPackage *package)
{
    int result = 0;
    if (!updateAnswerFor(screen, package, &result))
        return false;
    if (result == updateConverted)
        ScreenStack::instance().exitScreen(new ScreenMsg(ScreenMsg::closeCascade));
    return true;
}

}  // namespace RemoteBook
