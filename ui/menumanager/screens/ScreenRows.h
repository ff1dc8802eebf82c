// Screens of the menu description opened from code: rows that open one, for the screens that
// build their rows in code (options lists, the Wi-Fi edit screen, the Bluetooth device menu),
// and a screen made by name for a list to fill in before it is shown.
#pragma once

#include <phone/sundry.h>

#include <string>

#include "menumanager/ScreenFactory.h"
#include "menumanager/screens/BaseScreen.h"

class FieldButton;
class MenuState;

// Inserts at index a row with the label of the menu description's screen name whose click
// opens it (MenuState::openScreen); null, and no row, when the description lacks the name.
FieldButton *insertScreenRow(MenuState *screen, int index, const std::string &name);

// The factory's screen of that name when it is a T; the caller shows it (ScreenStack takes
// it over). Otherwise null: whatever was made is deleted and "Screen not found" is logged at
// error level under logSource.
template <class T>
T *createScreen(const std::string &name, const char *logSource)
{
    BaseScreen *screen = ScreenFactory::instance().create(name);
    if (auto *made = dynamic_cast<T *>(screen))
        return made;
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, logSource, __LINE__, "Screen not found");
    delete screen;
    return nullptr;
}
