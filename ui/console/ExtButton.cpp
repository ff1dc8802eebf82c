// Module keys: their node, what they send and their reload.
#include "console/ExtButton.h"

#include "menumanager/StyleManager.h"
#include "menumanager/led/Led.h"

namespace {
// Keeps a programmable key's label, icon and LED in step with an expansion module by sending
// records instead of painting. The inherited commands change those values, updateView compares
// them with the last sent ones, and a difference goes to the key set as a new record. Loading and
// reloading run with m_sending off, so the intermediate states of the commands stay unsent.
const int kBlfIcon = 9;
const int kBlfIconRed = 10;
}  // namespace

void ExtButton::install()
{
    ExtConsole::setConsoleKeyMaker([](QObject *window, int key, int page, int address, ExtConsole::ConsoleKeySet *set) {
        return new ExtButton(qobject_cast<QWidget *>(window), key, page, address, set);
    });
    // The colours are read at each call of the source, so a later style change is picked up.
    ExtConsole::setIconColourSource([] {
        return std::make_pair(StyleManager::instance().funcButtonIconColorGreen(),
                              StyleManager::instance().funcButtonIconColorRed());
    });
}

ExtButton::ExtButton(QWidget *window, int key, int page, int consoleAddress, ExtConsole::ConsoleKeySet *set)
    : BaseFuncButton(kModuleKey, window, window), m_keyNumber(key), m_page(page), m_consoleAddress(consoleAddress), m_set(set)
{
    // Never shown: the module draws it.
    hide();
    m_node = "config.Console.Console" + std::to_string(consoleAddress) + ".Buttons.F" + std::to_string(key) + ".Page" +
             std::to_string(page);
    m_keys = {m_node};
    // What the commands write while loading is the key's first state, not a change.
    m_sending = false;
    loadConfig();
    m_sending = true;
    // These values are the baseline for updateView: without them the first refresh would report
    // the loaded state as a change.
    m_lastLed = ledState();
    m_lastImage = imageNumber;
    m_lastColour = m_colour;
    m_lastLabel = m_label;
    if (m_set)
        m_set->keyChanged(record(), false, false);
    subscribe();
}

int ExtButton::sentImageNumber() const
{
    // imageNumber itself stays 9, so updateView must compare m_colour too, or a change from green
    // to red would go unnoticed.
    return imageNumber == kBlfIcon && m_colour == 1 ? kBlfIconRed : imageNumber;
}

uint8_t ExtButton::ledState() const
{
    if (!led)
        return 1;
    switch (led->color()) {
    case LED::Green:
        return static_cast<uint8_t>(0x00 + led->mode() + 1);
    case LED::Red:
        return static_cast<uint8_t>(0x40 + led->mode() + 1);
    default:
        return 1;
    }
}

ExtConsole::KeyRecord ExtButton::record() const
{
    ExtConsole::KeyRecord r;
    r.index = static_cast<uint8_t>(keyIndex());
    r.image = static_cast<uint8_t>(sentImageNumber());
    r.led = ledState();
    r.label = m_label;
    return r;
}

void ExtButton::updateImage(int colour)
{
    m_colour = colour;
}

void ExtButton::updateView()
{
    const uint8_t ledNow = ledState();
    if (m_label == m_lastLabel && imageNumber == m_lastImage && ledNow == m_lastLed && m_colour == m_lastColour)
        return;
    // Taken before m_lastLabel is overwritten below.
    const bool labelChanged = m_label != m_lastLabel;
    // Leaving before the last values are stored keeps the difference pending, and the updateView
    // call that ends configNotify then reports it.
    if (!m_sending)
        return;
    m_lastLabel = m_label;
    m_lastImage = imageNumber;
    m_lastColour = m_colour;
    m_lastLed = ledNow;
    if (m_set)
        m_set->keyChanged(record(), labelChanged, true);
}

void ExtButton::configNotify(const ObserverKeyList &keys)
{
    m_sending = false;
    BaseFuncButton::configNotify(keys);
    m_sending = true;
    updateView();
}
