// Rows built in code: rows that open a screen of the menu description (options lists, the
// Wi-Fi edit screen, the Bluetooth device menu), a screen made by name for a list to fill in
// before it is shown, and the rows of the saved Wi-Fi networks and Bluetooth devices.
#pragma once

#include <QList>

#include <phone/sundry.h>

#include <string>

#include "menumanager/ScreenFactory.h"
#include "menumanager/screens/BaseScreen.h"

class FieldButton;
class Fields;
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

// The rows of a list of configuration slots (1-5) in slot order. A slot without an entry has
// no row, so a row's index and its slot number may differ.
class SlotRows {
public:
    // Inserts row, which shows slot, at the end of fields.
    void append(Fields *fields, FieldButton *row, int slot);
    // Takes every row out of fields and deletes it.
    void clear(Fields *fields);
    // The slot a row shows, -1 for none.
    int slotOf(int row) const;
    // The row of a slot, -1 for none.
    int rowOf(int slot) const { return m_slots.indexOf(slot); }
    // The check-icon state of a row; nothing for a row out of range.
    void setIconState(int row, int state);

private:
    QList<FieldButton *> m_rows;
    QList<int> m_slots;
};
