// The phone's own fifteen LEDs by id, so that every part of the program lights the same
// objects: 0 the system LED, 1-10 the function keys F5-F14, 11 Message, 12 Headset, 13 Mute,
// 14 Handsfree. The Mute, Headset and Handsfree indicators follow the audio control.
// Made on first use (writing 0 to every channel), never freed. Main thread only.
#pragma once

#include <QObject>

#include <map>

#include "menumanager/led/Led.h"

namespace LED {

enum Id { System, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, Message, Headset, Mute, Handsfree };

class Controller : public QObject {
    Q_OBJECT
public:
    static Controller &instance();

    // The LED of an id; another id gets a channel-less LED, kept from then on. The
    // reference stays valid for the process.
    Led &led(int id);
    // Green, Red, Yellow, GreenRedVariable in that mode; any other colour switches off.
    void setSystemLed(int color, int mode);

public slots:
    void audioInterfaceUpdate();
    void muteUpdate();
    // All LEDs at once, for the factory self-test.
    void greenLed();
    void redLed();
    void noneLed();

private:
    Controller();
    // Visits the LEDs in the self-test's order.
    template <typename F>
    void forEachLed(F action);

    std::map<int, Led> leds;
};

}  // namespace LED
