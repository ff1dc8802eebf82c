// The one writer of the LED driver file "/proc/kb_led" (under the run root). Each text goes
// to the driver in one write, unbuffered. Made on first use, never freed. Main thread only.
#pragma once

#include <QString>

class LedDriver {
public:
    // Opens the file on first use; when it cannot be opened every later write is dropped.
    static LedDriver &instance();
    // Closes the file; the next instance() opens it again. The program never calls it;
    // tests do, to start over.
    ~LedDriver();
    LedDriver(const LedDriver &) = delete;
    LedDriver &operator=(const LedDriver &) = delete;

    // text as Latin-1, no terminator or line end; the result is not looked at.
    void write(const QString &text);

private:
    LedDriver();

    static LedDriver *s_instance;
    int m_fd = -1;
};
