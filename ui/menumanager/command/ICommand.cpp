// What every command shares: its keys and its identity.
#include "menumanager/command/ICommand.h"

#include <QCryptographicHash>

#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"

// Maintains the list of keys attached to a command and computes the hash that tells one command
// from another. Keys enter the list through attach and leave it through detach or blankAndDetach,
// which clears the key's text first and returns how many keys remain. The LED is switched off only
// on request and only if the key has one.
const char *ICommand::actionName(int action)
{
    switch (action) {
    case 0: return "event";
    case 1: return "press";
    default: return "unknown";
    }
}

bool ICommand::attach(BaseFuncButton *button)
{
    if (!button || buttons.contains(button))
        return false;
    buttons.append(button);
    return true;
}

bool ICommand::detach(BaseFuncButton *button)
{
    return buttons.removeOne(button);
}

int ICommand::blankAndDetach(BaseFuncButton *button, bool ledOff)
{
    if (buttons.contains(button)) {
        button->setText(QString());
        if (ledOff && button->led)
            button->led->off();
        button->updateView();
        detach(button);
    }
    // A key that was not attached is left untouched, yet the count is still returned.
    return buttons.size();
}

bool ICommand::settingsKeyActs()
{
    const ScreenStack &stack = ScreenStack::instance();
    return stack.isRootOnTop() || stack.isIncomingCallOnTop() || stack.isAnsweredCallOnTop();
}

QByteArray ICommand::identity(int type, std::initializer_list<QByteArray> parts)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    const char typeByte = static_cast<char>(type);
    md5.addData(&typeByte, 1);
    // Each part after its length: "Sales1" + "05" and "Sales" + "105" are different keys.
    for (const QByteArray &part : parts) {
        const quint32 size = static_cast<quint32>(part.size());
        // The length goes in low byte first, so the hash does not depend on the machine's byte
        // order: a 6-byte part is preceded by 06 00 00 00.
        const char length[4] = {char(size & 0xff), char((size >> 8) & 0xff), char((size >> 16) & 0xff), char(size >> 24)};
        md5.addData(length, sizeof length);
        md5.addData(part);
    }
    return md5.result();
}
