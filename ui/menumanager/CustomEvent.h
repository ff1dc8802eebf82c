// The program's own Qt events: their type numbers and the base class. The configuration
// event is in ConfigEvent.h, the expansion console's records in ConsoleEvents.h.
#pragma once

#include <QEvent>

namespace CustomEventType {
inline constexpr QEvent::Type type(int value) { return static_cast<QEvent::Type>(value); }
// ConfigEvent: settings written by widgets and screens, handled by the main window.
constexpr QEvent::Type Config = type(1000);
// The main window shows "Rebooting".
constexpr QEvent::Type SigTerm = type(1001);
// 1002-1012: for the console objects of the expansion key modules.
constexpr QEvent::Type ExtConsoleState1 = type(1002);
constexpr QEvent::Type ExtConsoleState2 = type(1003);
constexpr QEvent::Type ExtEcho = type(1004);
constexpr QEvent::Type ExtLineStatistics = type(1005);
constexpr QEvent::Type ExtConfigBrightness = type(1006);
constexpr QEvent::Type ExtConfigButton = type(1007);
constexpr QEvent::Type ExtEnableScreenSaver = type(1008);
constexpr QEvent::Type ControlExtLoadBackground = type(1010);
constexpr QEvent::Type ControlExtLoadScreensaver = type(1011);
constexpr QEvent::Type ExtConsoleSelf = type(1012);
// 1013 and 1015: posted by the console to the main window.
constexpr QEvent::Type ExtPressButton = type(1013);
constexpr QEvent::Type ExtLoadBackground = type(1015);
// The audio icon posts itself its restyle.
constexpr QEvent::Type AudioIconRestyle = type(1016);
}  // namespace CustomEventType

class CustomEvent : public QEvent {
public:
    explicit CustomEvent(int type) : QEvent(static_cast<QEvent::Type>(type)) {}
};
