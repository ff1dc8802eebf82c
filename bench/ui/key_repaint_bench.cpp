// From a digit key on the idle screen to the repaint of the dial-number screen, in the real
// main window (offscreen), beside a plain label repainted on a key. The goal is one frame
// (16 ms). Usage: quillon_key_repaint_bench [rounds]
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/BaseScreen.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

double nowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Records when its widget was last painted.
class PaintClock : public QObject {
public:
    double paintedAt = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paintedAt = nowUs();
        return false;
    }
};

// Sends the key, then runs the event loop until the watched widget has painted.
double keyToPaint(QWidget *target, PaintClock &clock, int key, const QString &text)
{
    clock.paintedAt = 0;
    const double start = nowUs();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    while (clock.paintedAt == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.paintedAt - start;
}

}  // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    for (const char *script : {"/sim/db/layout.sh", "/sim/ui/layout.sh"}) {
        std::string command = "sh '" + phone_test::sourceDir() + script + "' '" + root.path() + "' >/dev/null";
        if (system(command.c_str()) != 0)
            return 1;
    }
    setenv("PATH", (phone_test::sourcePath("sim/bin") + ":" + getenv("PATH")).c_str(), 1);
    QApplication app(argc, argv);

    MenuParser parser;
    parser.parse(root.path("/etc/quillon/menu-config.yaml"));
    MenuWindow window(parser.rootScreen());
    window.show();
    QCoreApplication::processEvents();
    PaintClock dialClock;
    ScreenFactory::instance().getDialNumber()->getMainWidget()->installEventFilter(&dialClock);

    QLabel label("start");
    label.resize(800, 480);
    label.show();
    PaintClock labelClock;
    label.installEventFilter(&labelClock);

    double ours = 0;
    double base = 0;
    for (int i = 0; i < rounds; ++i) {
        ours += keyToPaint(&window, dialClock, Qt::Key_5, "5");
        ScreenStack::instance().goToRoot();
        QCoreApplication::processEvents();

        labelClock.paintedAt = 0;
        const double start = nowUs();
        label.setText(QString::number(i));
        while (labelClock.paintedAt == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        base += labelClock.paintedAt - start;
    }
    printf("key to dial-number repaint: %.0f us per key; plain label repaint: %.0f us; ratio %.1f (goal: under 16000 us)\n",
           ours / rounds, base / rounds, ours / base);
    return 0;
}
