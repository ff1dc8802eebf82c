// The key-name table.
#include "menumanager/KeyNames.h"

#include <QKeyEvent>

namespace {

struct KeyName {
    int key;
    const char *name;
};

// The codes are unique, so the order of the rows has no effect on the search. The names are string
// literals, which keeps the pointer getKeyName returns valid for the whole run.
const KeyName kNames[] = {
    {Qt::Key_Asterisk, "*"},
    {Qt::Key_0, "0"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_3, "3"}, {Qt::Key_4, "4"},
    {Qt::Key_5, "5"}, {Qt::Key_6, "6"}, {Qt::Key_7, "7"}, {Qt::Key_8, "8"}, {Qt::Key_9, "9"},
    {Qt::Key_QuoteLeft, "#"},
    {Qt::Key_A, "Hold"}, {Qt::Key_C, "Conference"}, {Qt::Key_E, "F14"}, {Qt::Key_H, "Headset"},
    {Qt::Key_M, "Message"}, {Qt::Key_O, "Hook On"}, {Qt::Key_R, "Redial"}, {Qt::Key_S, "Speaker"},
    {Qt::Key_T, "Transfer"}, {Qt::Key_W, "F13"},
    {Qt::Key_Escape, "Back"}, {Qt::Key_Return, "Ok"},
    {Qt::Key_Left, "Left"}, {Qt::Key_Up, "Up"}, {Qt::Key_Right, "Right"}, {Qt::Key_Down, "Down"},
    {Qt::Key_F1, "F1"}, {Qt::Key_F2, "F2"}, {Qt::Key_F3, "F3"}, {Qt::Key_F4, "F4"},
    {Qt::Key_F5, "F5"}, {Qt::Key_F6, "F6"}, {Qt::Key_F7, "F7"}, {Qt::Key_F8, "F8"},
    {Qt::Key_F9, "F9"}, {Qt::Key_F10, "F10"}, {Qt::Key_F11, "F11"}, {Qt::Key_F12, "F12"},
    {Qt::Key_VolumeDown, "Volume Down"}, {Qt::Key_VolumeMute, "Mute"}, {Qt::Key_VolumeUp, "Volume Up"},
};

}  // namespace

// Scans the table from the top: Qt::Key_A gives "Hold", while Qt::Key_B has no row and gives
// "Unknown". The result is never null, so it can go straight into a "%s".
const char *getKeyName(int key)
{
    for (const KeyName &k : kNames)
        if (k.key == key)
            return k.name;
    return "Unknown";
}

QString getKeyEventName(const QKeyEvent *event)
{
    // Latin-1 is enough because the names are plain ASCII; event must not be null.
    return QString::fromLatin1(getKeyName(event->key()));
}
