// The group-listening command.
#include "menumanager/command/CommandGroupListening.h"

#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandParams.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BaseScreen.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandGroupListening";
const int kGroupListeningImage = 8;
const int kGreen = 0;
}  // namespace

CommandGroupListening::CommandGroupListening(BaseFuncButton *button)
{
    // The type and the label must be set before updateHash, which uses both. The closing
    // execute(0) only draws the key.
    type = CommandManager::GroupListening;
    attach(button);
    loadParams();
    updateHash();
    execute(0);
}

void CommandGroupListening::execute(int action)
{
    ULOG_INFO("Execute GroupListening command");
    // The command keeps no state of its own: a press is handed to the top screen, and without one
    // it does nothing but redraw.
    if (action == 1)
        if (BaseScreen *top = ScreenStack::instance().top())
            top->actionGroupListening();
    updateButtons();
}

void CommandGroupListening::reloadParams()
{
    loadParams();
    execute(0);
}

void CommandGroupListening::updateLanguage()
{
    const std::string *text = Localization::instance().value("loc.groupListening");
    // The localized text is used only while the label is empty, so a label set on the key is never
    // replaced. If the text is not found, the label stays empty.
    if (text && m_label.isEmpty())
        m_label = QString::fromStdString(*text);
    updateButtons();
}

void CommandGroupListening::addButton(BaseFuncButton *button)
{
    // The label update ends in updateButtons, so attaching a key also redraws all keys of the
    // command.
    if (attach(button))
        updateLabel();
}

int CommandGroupListening::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandGroupListening::updateHash()
{
    hash = identity(type, {m_label.toUtf8()});
}

void CommandGroupListening::loadParams()
{
    CommandParams params;
    // A failed load keeps the label that was there before.
    if (!params.load(buttons, "Exception in Group Listening commander", CommandParams::ParseEmpty))
        return;
    m_label = params.label;
    for (int i = 0; i < buttons.size(); ++i)
        updateLabel();
}

void CommandGroupListening::updateLabel()
{
    updateLanguage();
}

// Text, icon and colour do not depend on whether group listening is on, and the LED is not
// touched.
void CommandGroupListening::updateButtons()
{
    for (BaseFuncButton *button : buttons) {
        button->setText(m_label);
        button->imageNumber = kGroupListeningImage;
        button->updateImage(kGreen);
        button->updateView();
    }
}
