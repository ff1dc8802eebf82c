// One LED's state as the function-key commands set it. The LED driver that lights the
// board's LEDs builds on these objects; a module key's LED writes nothing, since the
// expansion module shows the state itself. Main thread only.
#pragma once

namespace LED {

class Led {
public:
    // Colours: -1 none, 0 green, 1 red, 2 yellow, 3 green-red. Modes: 0 off to 7.
    Led() = default;
    virtual ~Led() = default;
    Led(const Led &) = delete;
    Led &operator=(const Led &) = delete;

    // Lights the LED (the state only; the driver shows it).
    virtual void on(int color, int mode);
    int color() const { return m_color; }
    int mode() const { return m_mode; }

private:
    int m_color = -1;
    int m_mode = 0;
};

// The LED of an expansion-module key; the key that creates it owns it.
class ExtLed : public Led {
public:
    ExtLed(int keyIndex, int consoleAddress) : m_keyIndex(keyIndex), m_consoleAddress(consoleAddress) {}
    int keyIndex() const { return m_keyIndex; }
    int consoleAddress() const { return m_consoleAddress; }

private:
    int m_keyIndex;
    int m_consoleAddress;
};

}  // namespace LED
