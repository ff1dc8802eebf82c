// The program's own Qt events: their type numbers and the base class. The configuration
// event is in ConfigEvent.h, the expansion console's records in ConsoleEvents.h.
#pragma once

#include <QEvent>

namespace CustomEventType {
constexpr QEvent::Type Config = static_cast<QEvent::Type>(1000);  // ConfigEvent: settings written by widgets and screens
constexpr QEvent::Type SigTerm = static_cast<QEvent::Type>(1001);  // the window shows "Rebooting"
constexpr QEvent::Type ExtConsoleState1 = static_cast<QEvent::Type>(1002);  // the console's own state handling
constexpr QEvent::Type ExtConsoleState2 = static_cast<QEvent::Type>(1003);
constexpr QEvent::Type ExtEcho = static_cast<QEvent::Type>(1004);  // ExtEchoEvent
constexpr QEvent::Type ExtLineStatistics = static_cast<QEvent::Type>(1005);
constexpr QEvent::Type ExtConfigBrightness = static_cast<QEvent::Type>(1006);  // ExtConfigBrightnessEvent
constexpr QEvent::Type ExtConfigButton = static_cast<QEvent::Type>(1007);  // ExtConfigButtonEvent
constexpr QEvent::Type ExtEnableScreenSaver = static_cast<QEvent::Type>(1008);  // ExtEnableScreenSaverEvent
constexpr QEvent::Type ControlExtLoadBackground = static_cast<QEvent::Type>(1010);
constexpr QEvent::Type ControlExtLoadScreensaver = static_cast<QEvent::Type>(1011);
constexpr QEvent::Type ExtConsoleSelf = static_cast<QEvent::Type>(1012);
constexpr QEvent::Type ExtPressButton = static_cast<QEvent::Type>(1013);  // ExtPressButtonEvent, posted to the main window
constexpr QEvent::Type ExtLoadBackground = static_cast<QEvent::Type>(1015);  // ExtLoadBackgroundEvent, posted to the main window
}  // namespace CustomEventType

class CustomEvent : public QEvent {
public:
    explicit CustomEvent(int type) : QEvent(static_cast<QEvent::Type>(type)) {}
};
