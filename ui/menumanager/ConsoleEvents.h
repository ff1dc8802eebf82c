// The event records of the expansion key module console (types 1004-1015): data and
// getters only. The console objects handle them; 1013 and 1015 go to the main window.
#pragma once

#include <QString>

#include <string>

#include "menumanager/CustomEvent.h"

// Holds its own copy of the text, so the caller's string may go before the event is handled.
class ExtEchoEvent : public CustomEvent {
public:
    explicit ExtEchoEvent(const std::string &text) : CustomEvent(CustomEventType::ExtEcho), m_text(text) {}
    const std::string &getText() const { return m_text; }

private:
    std::string m_text;
};

// Carries the level exactly as given; no range is checked here, so that falls to the sender or the
// handler.
class ExtConfigBrightnessEvent : public CustomEvent {
public:
    explicit ExtConfigBrightnessEvent(int32_t brightness)
        : CustomEvent(CustomEventType::ExtConfigBrightness), m_brightness(brightness) {}
    int32_t getBrightness() const { return m_brightness; }

private:
    int32_t m_brightness;
};

// Button and state are both plain int32_t, so the compiler does not notice swapped arguments: the
// button comes first.
class ExtConfigButtonEvent : public CustomEvent {
public:
    ExtConfigButtonEvent(int32_t button, int32_t state)
        : CustomEvent(CustomEventType::ExtConfigButton), m_button(button), m_state(state) {}
    int32_t getButton() const { return m_button; }
    int32_t getState() const { return m_state; }

private:
    int32_t m_button;
    int32_t m_state;
};

// The flag stays an int32_t from constructor to getter and is not reduced to 0 or 1, so test it
// for zero and not against 1.
class ExtEnableScreenSaverEvent : public CustomEvent {
public:
    explicit ExtEnableScreenSaverEvent(int32_t enabled)
        : CustomEvent(CustomEventType::ExtEnableScreenSaver), m_enabled(enabled) {}
    int32_t isEnabled() const { return m_enabled; }

private:
    int32_t m_enabled;
};

// An image the `control` tool asked to load on a module (1010 background, 1011 screen saver).
class ControlExtImageEvent : public CustomEvent {
public:
    // The type is a parameter because background and screen saver share this record; the two
    // derived classes fix it.
    ControlExtImageEvent(int type, const QString &path) : CustomEvent(type), m_path(path) {}
    // For paths that arrive as bytes: fromStdString decodes them as UTF-8, so both constructors
    // leave a QString behind and getPath needs no conversion.
    ControlExtImageEvent(int type, const std::string &utf8Path)
        : CustomEvent(type), m_path(QString::fromStdString(utf8Path)) {}
    const QString &getPath() const { return m_path; }

private:
    QString m_path;
};

// The template constructor hands the path on unchanged, and overload resolution picks the base
// constructor for QString or std::string.
class ControlExtLoadBackgroundEvent : public ControlExtImageEvent {
public:
    template <typename Path>
    explicit ControlExtLoadBackgroundEvent(const Path &path)
        : ControlExtImageEvent(CustomEventType::ControlExtLoadBackground, path) {}
};

// Differs from the background event only in its type number, by which a handler tells the two
// apart.
class ControlExtLoadScreensaverEvent : public ControlExtImageEvent {
public:
    template <typename Path>
    explicit ControlExtLoadScreensaverEvent(const Path &path)
        : ControlExtImageEvent(CustomEventType::ControlExtLoadScreensaver, path) {}
};

// One key movement on a module; a full keystroke takes two events, action 0 and then action 1.
class ExtPressButtonEvent : public CustomEvent {
public:
    // action: 0 press, 1 release; the fourth value is always 0.
    ExtPressButtonEvent(int32_t module, int32_t button, int32_t action, int32_t extra = 0)
        : CustomEvent(CustomEventType::ExtPressButton), m_module(module), m_button(button), m_action(action),
          m_extra(extra) {}
    int32_t getModule() const { return m_module; }
    int32_t getButton() const { return m_button; }
    int32_t getAction() const { return m_action; }
    int32_t getExtra() const { return m_extra; }

private:
    int32_t m_module;
    int32_t m_button;
    int32_t m_action;
    int32_t m_extra;
};

// Sent in pairs around the loading of a module's background, so the receiver can tell its start
// (0) from its end (1).
class ExtLoadBackgroundEvent : public CustomEvent {
public:
    // flag: 0 before loading, 1 after.
    ExtLoadBackgroundEvent(int32_t module, int32_t flag)
        : CustomEvent(CustomEventType::ExtLoadBackground), m_module(module), m_flag(flag) {}
    int32_t getModule() const { return m_module; }
    int32_t getFlag() const { return m_flag; }

private:
    int32_t m_module;
    int32_t m_flag;
};
