// The Qt half of the start-up: the application, the menu description, the window with its
// event receiver, the rotated view and the signal handling.
#pragma once

#include <signal.h>

#include <atomic>

class QApplication;
class QGraphicsScene;
class QGraphicsView;
class MenuWindow;
class EventReceiver;

class MenuManager {
public:
    // Builds and runs the Qt application; returns when the event loop ends. A menu
    // description that does not load ends the program with status 1.
    static int run(int argc, char **argv);
    static void initApplication(QApplication &app);
    static bool isWiFiBoard();
    static void startEventReceiver(MenuWindow *window);
    // Ends the receiver's loop (once; later calls return at once): before the window and
    // the expansion modules it reaches go away.
    static void stopEventReceiver();
    // Puts the window into scene and shows it through view turned by 180 degrees: the
    // display shows the interface upside down relative to the window's own coordinates.
    static void showRotated(MenuWindow *window, QGraphicsScene *scene, QGraphicsView *view);
    // The process's signal handler (SA_SIGINFO): writes, logs unsynchronised, exits.
    static void handleSignal(int sig, siginfo_t *info, void *context);

    static bool simulate() { return s_simulate; }
    static bool alsa() { return s_alsa; }

private:
    static bool s_simulate;
    static bool s_alsa;
    static std::atomic<EventReceiver *> s_receiver;
};
