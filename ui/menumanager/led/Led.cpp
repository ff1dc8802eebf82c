// One LED's state and its writes to the driver.
#include "menumanager/led/Led.h"

#include <QString>

#include "log/Log.h"
#include "menumanager/led/LedDriver.h"

namespace {
// Holds the colour and mode of one LED and turns changes into channel writes. The on methods
// refuse a colour whose channel is missing, return early when the LED already shows the request,
// and otherwise go through show(), which stores the state and has apply() write it. The off
// methods write zeros and reset the state themselves. All output passes through the virtual
// write(), so a derived LED keeps this logic and replaces only the output.
const char kLogSource[] = "menumanager/led/Led";

// Indexed by Mode, so the order must follow the enum. modeName takes fastBlinkGreenRedVariable as
// the last valid index; a mode added after it needs a name here and a new bound there.
const char *const kModeNames[] = {"off",
                                  "freeze",
                                  "slowBlink",
                                  "averageBlink",
                                  "fastBlink",
                                  "slowBlinkGreenRedVariable",
                                  "averageBlinkGreenRedVariable",
                                  "fastBlinkGreenRedVariable"};
}  // namespace

namespace LED {

Led::Led(int green, int red) : greenChannel(green), redChannel(red)
{
    // off() could not do this: with colorValue still None it writes nothing.
    if (greenChannel != -1)
        write(greenChannel, 0);
    if (redChannel != -1)
        write(redChannel, 0);
}

void Led::on(int color, int mode)
{
    switch (color) {
    case Green: onGreen(mode); break;
    case Red: onRed(mode); break;
    case Yellow: onYellow(mode); break;
    case GreenRedVariable: onGreenRedVariable(mode); break;
    case None: off(); break;
    default: ULOG_WARNING("Unknown color %d with mode %d", color, mode); break;
    }
}

void Led::onGreen(int mode)
{
    if (greenChannel == -1) {
        ULOG_WARNING("%s No green color", ledName().c_str());
        return;
    }
    // Colour and mode must both match. Green in freeze followed by green in slowBlink is a change
    // and gets written.
    if (colorValue == Green && modeValue == mode)
        return;
    // The red element goes dark before green lights, since both lit together are yellow.
    if (redChannel != -1)
        write(redChannel, 0);
    ULOG_INFO("%s On green, mode: %s", ledName().c_str(), modeName(mode));
    show(Green, mode);
}

void Led::onRed(int mode)
{
    if (redChannel == -1) {
        ULOG_WARNING("%s No red color", ledName().c_str());
        return;
    }
    if (colorValue == Red && modeValue == mode)
        return;
    if (greenChannel != -1)
        write(greenChannel, 0);
    ULOG_INFO("%s On red, mode: %s", ledName().c_str(), modeName(mode));
    show(Red, mode);
}

void Led::onYellow(int mode)
{
    // Yellow is both elements lit in the same mode, so one channel is not enough.
    if (greenChannel == -1 || redChannel == -1) {
        ULOG_WARNING("%s No yellow color", ledName().c_str());
        return;
    }
    if (colorValue == Yellow && modeValue == mode)
        return;
    // No zeros are needed first: show() overwrites both channels.
    ULOG_INFO("%s On yellow, mode: %s", ledName().c_str(), modeName(mode));
    show(Yellow, mode);
}

void Led::onGreenRedVariable(int mode)
{
    if (mode < slowBlinkGreenRedVariable || mode > fastBlinkGreenRedVariable) {
        ULOG_ERROR("%s(): wrong mode", "onGreenRedVariable");
        return;
    }
    if (greenChannel == -1 || redChannel == -1) {
        ULOG_WARNING("%s: no green, red variable color", ledName().c_str());
        return;
    }
    if (colorValue == GreenRedVariable && modeValue == mode)
        return;
    // apply() writes only the red channel for this colour, so a green element still lit from
    // before would otherwise keep its old mode.
    write(greenChannel, 0);
    write(redChannel, 0);
    ULOG_INFO("%s: on green, red variable mode: %s", ledName().c_str(), modeName(mode));
    // The driver alternates the pair from the red channel.
    show(GreenRedVariable, mode);
}

void Led::off()
{
    // An LED that is already off gets no writes and no log line, so repeated calls cost nothing.
    if (colorValue != None) {
        if (greenChannel != -1)
            write(greenChannel, 0);
        if (redChannel != -1)
            write(redChannel, 0);
        ULOG_INFO("%s Led Off", ledName().c_str());
    }
    modeValue = Mode::off;
    colorValue = None;
}

void Led::offColor(int color)
{
    switch (color) {
    case Green: offGreen(); break;
    case Red: offRed(); break;
    case Yellow: offYellow(); break;
    // None, GreenRedVariable and unknown values end here and switch off whatever colour is
    // showing, unlike the three cases above.
    default: off(); break;
    }
}

void Led::offGreen()
{
    // A caller ending its green signal cannot switch off a red one set in the meantime. The red
    // channel needs no write, as showing green already set it to 0.
    if (colorValue != Green || greenChannel == -1)
        return;
    write(greenChannel, 0);
    modeValue = Mode::off;
    colorValue = None;
    ULOG_INFO("%s Off green", ledName().c_str());
}

void Led::offRed()
{
    if (colorValue != Red || redChannel == -1)
        return;
    write(redChannel, 0);
    modeValue = Mode::off;
    colorValue = None;
    ULOG_DEBUG("%s Off red", ledName().c_str());
}

void Led::offYellow()
{
    if (colorValue != Yellow || greenChannel == -1 || redChannel == -1)
        return;
    write(greenChannel, 0);
    write(redChannel, 0);
    modeValue = Mode::off;
    colorValue = None;
    ULOG_INFO("%s Off yellow", ledName().c_str());
}

void Led::show(int color, int mode)
{
    // Stored first, because apply() takes both values from the members.
    colorValue = color;
    modeValue = mode;
    apply();
}

void Led::apply()
{
    // On channels 25 (green) and 24 (red), green in freeze sends "24 0" and then "25 1". The lit
    // colour's own channel is not tested, since the on methods have done that. For None nothing is
    // written.
    switch (colorValue) {
    case Green:
        if (redChannel != -1)
            write(redChannel, 0);
        write(greenChannel, modeValue);
        break;
    case Red:
        if (greenChannel != -1)
            write(greenChannel, 0);
        write(redChannel, modeValue);
        break;
    case Yellow:
        write(greenChannel, modeValue);
        write(redChannel, modeValue);
        break;
    case GreenRedVariable: write(redChannel, modeValue); break;
    default: break;
    }
}

const char *Led::modeName(int mode)
{
    return mode >= 0 && mode <= fastBlinkGreenRedVariable ? kModeNames[mode] : "unknown";
}

void Led::write(int channel, int value)
{
    LedDriver::instance().write(QString("%1 %2").arg(channel).arg(value));
}

std::string Led::name(int channel) const
{
    // The phone's driver channels, two per key LED.
    static const char *const kPairs[] = {"F13", "F14", nullptr, nullptr, "F9", "F10", "F11", "F12",
                                         "F5",  "F6",  "F7",    "F8",    "System LED"};
    // Channels 4 to 7 drive one LED each instead of a pair, which is why entries 2 and 3 of the
    // table are null.
    switch (channel) {
    case -1: return "None";
    case 4: return "Message";
    case 5: return "Headset";
    case 6: return "Mute";
    case 7: return "Handsfree";
    default: break;
    }
    // Channels 8 and 9 both give entry 4, "F9"; 24 and 25 give entry 12, the last one. The range
    // is tested before the table is read, and the null test keeps a null pointer out of the
    // std::string.
    if (channel < 0 || channel > 25 || !kPairs[channel / 2])
        return std::string();
    return kPairs[channel / 2];
}

ExtLed::ExtLed(int keyIndex, int consoleAddress) : m_keyIndex(keyIndex), m_consoleAddress(consoleAddress)
{
    // Two elements, so that every colour is kept; set here, not through the channel
    // constructor, whose writes would reach the phone's driver.
    greenChannel = 0;
    redChannel = 1;
}

// Channels 0 and 1 also exist on the phone's driver, where they belong to F13, so the inherited
// write would light that key. The state is still kept, and color() and mode() answer as usual.
void ExtLed::write(int, int) {}

std::string ExtLed::name(int) const
{
    // The channel is ignored: looked up in the base class, 0 or 1 would give the name of a phone
    // key.
    return "console " + std::to_string(m_consoleAddress) + ", button " + std::to_string(m_keyIndex);
}

}  // namespace LED
