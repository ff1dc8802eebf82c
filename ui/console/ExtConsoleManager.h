// The expansion key module console manager. This frame knows no module yet: the serial
// line, discovery and the console objects come with the console's own work, so every
// per-module request finds no module and does nothing; a background or screen-saver image
// request is still answered to the `control` tool.
#pragma once

#include <atomic>
#include <string>

class QObject;

namespace ExtConsole {

class ExtConsoleManager {
public:
    static ExtConsoleManager &instance();

    // The main window, to which console events are posted.
    void setMenuWindow(QObject *window) { m_window = window; }
    // Once, from the configuration thread: logs "Console configuration recieved" (EXT).
    void setConfigReceived();
    bool configReceived() const { return m_configReceived; }

    void echo(int module, const std::string &text);
    void showLineStatistics(int module);
    void loadBackground(int module, const std::string &path);
    void loadScreensaver(int module, const std::string &path);
    void pressButton(int console, int button);
    // The phone's display brightness, which the modules' displays follow.
    void setBrightness(unsigned brightness);
    // Screen-saver periods of the phone, passed to every attached module.
    void enableScreenSaver(bool enable);
    void startPolling();
    void stop();

private:
    ExtConsoleManager() = default;
    bool knows(int module) const;

    QObject *m_window = nullptr;
    std::atomic<bool> m_configReceived{false};
};

}  // namespace ExtConsole
