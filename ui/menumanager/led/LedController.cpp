// The phone's LEDs by id and the audio indicators.
#include "menumanager/led/LedController.h"

#include "audio/Audio.h"

namespace LED {

namespace {
// Owns the phone's LEDs by id and drives the audio indicators among them. Construction fills the
// map from the channel table, which switches each LED off, and then connects to Audio. From then
// on the mode and mute signals set the headset, handsfree and mute LEDs, with the state read back
// from Audio each time. Callers reach the LEDs through led(), setSystemLed() or the calls that set
// the whole set at once.
struct Channels {
    int green;
    int red;
};
// By id 0 to 14.
const Channels kChannels[] = {{25, 24}, {16, 17}, {18, 19}, {20, 21}, {22, 23}, {8, 9}, {10, 11}, {12, 13},
                              {14, 15}, {0, 1},   {2, 3},   {4, -1},  {5, -1},  {6, -1}, {7, -1}};
const int kOrder[] = {F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, Handsfree, Headset, Message, Mute, System};
}  // namespace

Controller &Controller::instance()
{
    static Controller *controller = new Controller;
    return *controller;
}

Controller::Controller()
{
    // The id is the index into kChannels, so ids and table rows must stay in step. Copying the
    // temporary into the map writes nothing; the zeros go out once, from its constructor.
    for (int id = System; id <= Handsfree; ++id)
        leds.emplace(id, Led(kChannels[id].green, kChannels[id].red));
    Audio &audio = Audio::getInstance();
    connect(&audio, &Audio::modeUpdated, this, &Controller::audioInterfaceUpdate);
    connect(&audio, &Audio::muteUpdated, this, &Controller::muteUpdate);
}

Led &Controller::led(int id)
{
    // An id not in the map gets a new LED without channels, which refuses colours with a warning.
    return leds[id];
}

void Controller::setSystemLed(int color, int mode)
{
    Led &system = leds[System];
    switch (color) {
    case Green: system.onGreen(mode); break;
    case Red: system.onRed(mode); break;
    case Yellow: system.onYellow(mode); break;
    case GreenRedVariable: system.onGreenRedVariable(mode); break;
    // An unknown colour switches the LED off here, whereas Led::on() leaves it as it was.
    default: system.off(); break;
    }
}

void Controller::audioInterfaceUpdate()
{
    Led &headset = leds[Headset];
    Led &handsfree = leds[Handsfree];
    switch (Audio::getInstance().getMode()) {
    case AudioMode::Handsfree:
    case AudioMode::GroupListening:
        // In the modes with one indicator, the other goes off before this one lights.
        headset.off();
        handsfree.onGreen(freeze);
        break;
    case AudioMode::Headset:
        handsfree.off();
        headset.onGreen(freeze);
        break;
    case AudioMode::GroupListeningHeadset:
        headset.onGreen(freeze);
        handsfree.onGreen(freeze);
        break;
    // Any other mode, such as the handset, leaves both indicators dark.
    default:
        handsfree.off();
        headset.off();
        break;
    }
}

void Controller::muteUpdate()
{
    if (Audio::getInstance().isMuted())
        leds[Mute].onGreen(freeze);
    else
        leds[Mute].off();
}

// Defined here and not in a header, so it can be used only by the functions below.
template <typename F>
void Controller::forEachLed(F action)
{
    for (int id : kOrder)
        action(id, leds[id]);
}

void Controller::greenLed()
{
    forEachLed([](int, Led &led) { led.onGreen(freeze); });
}

void Controller::redLed()
{
    // The four indicators have no red element.
    forEachLed([](int id, Led &led) {
        // Relies on the ids from Message upward being the LEDs without a red channel. onRed()
        // would merely warn and leave them in their former colour, so they are switched off.
        if (id >= Message)
            led.off();
        else
            led.onRed(freeze);
    });
}

void Controller::noneLed()
{
    forEachLed([](int, Led &led) { led.off(); });
}

}  // namespace LED
