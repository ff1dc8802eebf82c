// Rows that open a screen of the menu description, for the screens that build their rows
// in code (options lists, the Wi-Fi edit screen, the Bluetooth device menu).
#pragma once

#include <string>

class FieldButton;
class MenuState;

// Inserts at index a row with the label of the menu description's screen name whose click
// opens it (MenuState::openScreen); null, and no row, when the description lacks the name.
FieldButton *insertScreenRow(MenuState *screen, int index, const std::string &name);
