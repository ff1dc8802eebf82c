// The state controllers the main window drives: voice-mail counts and the LEDs. So far each
// keeps or logs what it is asked; the LED driver comes with its subsystem (the backlight and
// the missed calls have their own controllers).
#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "menumanager/led/Led.h"

class MWIController : public QObject {
    Q_OBJECT
public:
    static MWIController &instance();
    // payload of notifyVoiceMail: account (u8), waiting (i32), new, old, new urgent and old
    // urgent counts (i32 each); shorter payloads are refused.
    void notifyVoiceMail(const uint8_t *payload, uint32_t length);
    // New messages of an account (0-based index as the SIP program sends it); 0 when unknown.
    int newMessages(int account) const;

signals:
    void updated();

private:
    MWIController() = default;
    std::map<int, int> m_new;
};

namespace LED {
class Controller {
public:
    static constexpr int kLedCount = 15;

    static Controller &instance();
    // The LED of an id 0-14 (1-10 are the keys F5-F14); null for any other id.
    Led *led(int id);

private:
    Controller();
    std::array<std::unique_ptr<Led>, kLedCount> m_leds;
};
}  // namespace LED
