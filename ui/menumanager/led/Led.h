// One two-colour LED: its green and red driver channels and the colour and mode it shows.
// Every operation writes only what changes, one "<channel> <value>" text per channel, so
// callers may refresh freely. A derived LED (an expansion-module key's) sets its own
// channels and may override write. A value type: copying writes nothing. Main thread only.
#pragma once

#include <string>

namespace LED {

enum Color { None = -1, Green = 0, Red = 1, Yellow = 2, GreenRedVariable = 3 };

// The number is what the driver receives; the driver blinks by itself.
enum Mode {
    off = 0,
    freeze = 1,
    slowBlink = 2,
    averageBlink = 3,
    fastBlink = 4,
    slowBlinkGreenRedVariable = 5,
    averageBlinkGreenRedVariable = 6,
    fastBlinkGreenRedVariable = 7
};

class Led {
public:
    // No channels, off; writes nothing.
    Led() = default;
    // Off; writes 0 to the green and then the red channel (-1: none, skipped).
    Led(int greenChannel, int redChannel);
    virtual ~Led() = default;
    Led(const Led &) = default;
    Led &operator=(const Led &) = default;

    // By colour; None switches off; a colour outside the table is refused with a warning.
    void on(int color, int mode);
    void onGreen(int mode);
    void onRed(int mode);
    void onYellow(int mode);
    // Modes 5 to 7 only.
    void onGreenRedVariable(int mode);
    void off();
    void offColor(int color);
    // Each switches off only while the LED shows that colour.
    void offGreen();
    void offRed();
    void offYellow();

    bool isGreen() const { return colorValue == Green; }
    bool isRed() const { return colorValue == Red; }
    bool isYellow() const { return colorValue == Yellow; }
    int color() const { return colorValue; }
    int mode() const { return modeValue; }
    int green() const { return greenChannel; }
    int red() const { return redChannel; }

    // Writes the current colour and mode to the channels.
    void apply();
    static const char *modeName(int mode);

    // Sends "<channel> <value>" to the driver.
    virtual void write(int channel, int value);
    // The name of the LED owning a channel of the phone's driver, for logs.
    virtual std::string name(int channel) const;

protected:
    int greenChannel = -1;
    int redChannel = -1;
    int modeValue = Mode::off;
    int colorValue = Color::None;

private:
    std::string ledName() const { return name(greenChannel); }
    // Sets the state and writes it.
    void show(int color, int mode);
};

// The LED of an expansion-module key; the key that creates it owns it. The module shows the
// state itself (the key sends it), so nothing goes to the phone's driver.
class ExtLed : public Led {
public:
    ExtLed(int keyIndex, int consoleAddress);
    int keyIndex() const { return m_keyIndex; }
    int consoleAddress() const { return m_consoleAddress; }

    void write(int channel, int value) override;
    std::string name(int channel) const override;

private:
    int m_keyIndex;
    int m_consoleAddress;
};

}  // namespace LED
