// The BLF command.
#include "menumanager/command/CommandBLF.h"

#include "database/MonitoringCache.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"
#include "menumanager/screens/RootState.h"

namespace {
const char kLogSource[] = "menumanager/command/CommandBLF";
const char kError[] = "Exception in BLF commander";

enum Image { UserImage = 9, OutgoingImage = 11, IncomingImage = 12 };
enum Direction { NoDirection = 0, Initiator = 1, Recipient = 2 };
enum State { NoState = 0, Terminated = 1, Trying = 2, Proceeding = 3, Early = 4, Confirmed = 5 };
const int kWakeOnBLF = 1;
// The icon colour codes of a key: the style's green and red, and the image's own grey.
enum IconColour { FreeColour = 0, BusyColour = 1, UnknownColour = 2 };

// Maps 1 to the outgoing icon 11 and 2 to the incoming icon 12. Every other value, 0 included,
// gives the user icon 9.
int imageOf(int direction)
{
    switch (direction) {
    case Initiator: return OutgoingImage;
    case Recipient: return IncomingImage;
    default: return UserImage;
    }
}
}  // namespace

CommandBLF::CommandBLF(BaseFuncButton *button)
{
    type = CommandManager::BLF;
    // The key is attached before loadParams because the parameters are read through the list of
    // attached keys, and the hash comes last because it needs the settled label, number and
    // account.
    attach(button);
    loadParams();
    refresh();
    updateHash();
}

void CommandBLF::execute(int)
{
    refresh();
}

void CommandBLF::reloadParams()
{
    loadParams();
    execute(0);
}

// Only settles the label. The new key is not drawn here and shows nothing of the line until the
// next refresh.
void CommandBLF::addButton(BaseFuncButton *button)
{
    if (attach(button))
        updateLabel();
}

int CommandBLF::removeButton(BaseFuncButton *button)
{
    return blankAndDetach(button, true);
}

void CommandBLF::updateHash()
{
    hash = identity(type, {m_params.label.toUtf8(), m_params.number.toUtf8(), QByteArray::number(m_params.account)});
}

void CommandBLF::loadParams()
{
    m_params.load(buttons, kError);
    updateLabel();
}

void CommandBLF::updateLabel()
{
    m_params.settleLabel();
}

void CommandBLF::refresh()
{
    // Without usable parameters the method leaves before touching any state, so the LED and icon
    // fields keep their values and the keys are not redrawn.
    if (!m_params.usable())
        return;
    // The previous LED state is kept for the comparison at the end, which decides whether the root
    // state is woken.
    const int oldMode = m_ledMode;
    const int oldColour = m_ledColour;
    BLFSubscription line;
    // The fields start as a free line, with a steady LED and the user icon. The branches below
    // change only what differs from that.
    m_ledMode = LED::freeze;
    m_icon = UserImage;
    m_iconColour = FreeColour;
    // A line whose state is not known (no subscription, refused or ended, no notice yet) is
    // drawn grey, never in the green of a free line.
    if (!MonitoringCache::instance().findByNumber(m_params.number, m_params.account, line)) {
        ULOG_ERROR("BLF subscription not found in cache");
        m_ledColour = LED::None;
        m_iconColour = UnknownColour;
        m_direction = NoDirection;
    } else {
        m_ledColour = LED::Green;
        m_direction = line.direct;
        switch (line.state) {
        case NoState:
            m_ledColour = LED::None;
            m_iconColour = UnknownColour;
            break;
        case Trying:
        case Early:
        case Confirmed:
            m_ledColour = LED::Red;
            m_iconColour = BusyColour;
            m_icon = imageOf(m_direction);
            // The two blink rules differ only when the direction is neither 1 nor 2. With
            // direction 0 a Trying line blinks slowly and an Early line at the average rate, while
            // in both states an initiator blinks slowly and a recipient at the average rate.
            // Confirmed keeps the steady mode set above.
            if (line.state == Trying)
                m_ledMode = m_direction == Recipient ? LED::averageBlink : LED::slowBlink;
            else if (line.state == Early)
                m_ledMode = m_direction == Initiator ? LED::slowBlink : LED::averageBlink;
            break;
        default: break;  // terminated, proceeding or unknown: free
        }
    }
    updateButtons();
    // Only a change of LED mode or colour wakes. A confirmed line whose direction goes from 1 to 2
    // swaps icon 11 for 12 but stays steady red, so nothing is woken. The cast gives null when the
    // root is not a RootState, and the wake is then skipped.
    if (m_ledMode != oldMode || m_ledColour != oldColour) {
        if (auto *root = qobject_cast<RootState *>(ScreenStack::instance().root()))
            root->wakeUp(kWakeOnBLF);
    }
}

void CommandBLF::updateButton(BaseFuncButton *button)
{
    button->setText(m_params.label);
    button->setAccount(m_params.account);
    button->setNumber(m_params.number);
    // A key may have no LED; it still gets its text, number and icon.
    if (button->led)
        button->led->on(m_ledColour, m_ledMode);
    button->imageNumber = m_icon;
    button->updateImage(m_iconColour);
    button->updateView();
}

void CommandBLF::updateButtons()
{
    for (BaseFuncButton *button : buttons)
        updateButton(button);
}
