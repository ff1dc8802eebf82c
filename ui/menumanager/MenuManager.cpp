// The menu manager's start of the Qt application and the signal handler.
#include "menumanager/MenuManager.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextCodec>
#include <QThread>

#include <cstring>

#include <phone/parley.h>
#include <phone/run_root.h>
#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"
#include "console/ExtConsoleManager.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "log/ProgramExit.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/WindowProxy.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/parser/ParserExeception.h"
#include "phonebook/PhoneBookManager.h"

namespace {

const char kLogSource[] = "menumanager/MenuManager";
const char kMenu[] = "/etc/quillon/menu-config.yaml";
const char kMenuWiFi[] = "/etc/quillon/menu-config-wifi.yaml";
// The model with Wi-Fi and Bluetooth.
const char kWiFiModel[] = "ZD-400PW";

// Inside a graphics proxy, focus moving from one widget of the embedded window to another
// gives the new widget its FocusIn but the old one no FocusOut; rows that mark themselves
// selected on focus would all stay marked. Hands the old widget its FocusOut.
class EmbeddedFocusOut : public QObject {
public:
    EmbeddedFocusOut(QWidget *window, QObject *parent) : QObject(parent), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::FocusIn && type != QEvent::FocusOut) || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!m_window || widget->window() != m_window)
            return false;
        if (type == QEvent::FocusOut) {
            if (widget == m_focused)
                m_focused = nullptr;
        } else if (widget != m_focused) {
            if (QWidget *old = m_focused) {
                m_focused = nullptr;
                QFocusEvent out(QEvent::FocusOut, static_cast<QFocusEvent *>(event)->reason());
                QCoreApplication::sendEvent(old, &out);
            }
            m_focused = widget;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focused;
};

// SIGUSR1 reaches the event loop through this pair: the handler writes, the main thread quits.
int softQuitFd[2] = {-1, -1};

void writeByte(int fd, char byte)
{
    if (fd >= 0) {
        ssize_t n = write(fd, &byte, 1);
        (void)n;
    }
}

void installSignals()
{
    struct sigaction sa = {};
    sa.sa_sigaction = MenuManager::handleSignal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGABRT, SIGBUS, SIGSEGV, SIGTERM, SIGUSR1})
        sigaction(sig, &sa, nullptr);
}

}  // namespace

bool MenuManager::s_simulate = false;
bool MenuManager::s_alsa = false;
std::atomic<EventReceiver *> MenuManager::s_receiver{nullptr};

int MenuManager::run(int argc, char **argv)
{
    // Every widget is drawn by the raster engine. Without this, a platform that could give a
    // window OpenGL (xcb with GLX) makes the window able to take it and loads the GL driver
    // at its first show: most of a second of CPU after "Started", with keys waiting behind.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Qt's own event loop rather than GLib's: GLib writes its wake-up descriptor again for
    // every event posted, some forty times per key, where Qt's writes once per wake-up.
    // Nothing in the program uses a GLib main loop.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    ULOG_INFO("Start Init Manager Menu");
    initApplication(app);

    const std::string menu = phone_path(isWiFiBoard() ? kMenuWiFi : kMenu);
    MenuParser parser;
    try {
        // The English table first: a missing or broken file ends the start-up here (its
        // line names the file), as a broken menu description does.
        Localization::instance();
        parser.parse(menu);
    } catch (const Parser::ParserExeception &e) {
        ULOG_ERROR("%s", e.what());
        parser.deleteScreens();
        endProgram(1);
    } catch (const YAML::Exception &e) {
        ULOG_ERROR("%s", e.what());
        ULOG_ERROR("Unknown error in yaml-cpp");
        parser.deleteScreens();
        endProgram(1);
    }
    ULOG_INFO("Parsing successful");

    // The scene and the view outlive the window, which leaves its proxy when it goes.
    QGraphicsScene scene;
    QGraphicsView view;
    MenuWindow window(parser.rootScreen());
    PhoneBookManager::instance();
    startEventReceiver(&window);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    showRotated(&window, &scene, &view);

    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, softQuitFd) == 0) {
        auto *notifier = new QSocketNotifier(softQuitFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    }
    installSignals();

    int status = app.exec();
    // The receiver and the modules' workers post to the window and use the line: they end
    // before it goes, however the loop was left.
    stopEventReceiver();
    ExtConsole::ExtConsoleManager::stopProgramManager();
    parser.deleteScreens();
    return status;
}

void MenuManager::initApplication(QApplication &app)
{
    // Qt keeps its default style when it has no "mac".
    QApplication::setStyle("mac");
    ULOG_INFO("Platform = %s", qPrintable(QGuiApplication::platformName()));

    QCommandLineParser options;
    QCommandLineOption simulate({"s", "simulate"}, QCoreApplication::translate("main", "Simulate Voip."));
    QCommandLineOption alsa({"a", "alsa"}, QCoreApplication::translate("main", "Use ALSA ringback Tones."));
    options.addOption(simulate);
    options.addOption(alsa);
    // As QCommandLineParser::process, but the exit closes the broker connection first.
    if (!options.parse(app.arguments())) {
        fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(options.errorText()));
        endProgram(EXIT_FAILURE);
    }
    s_simulate = options.isSet(simulate);
    s_alsa = options.isSet(alsa);

    QFile sheet(":/stylesheet.qss");
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray text = sheet.readAll();
        int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        app.setStyleSheet(QString::fromUtf8(text));
        sheet.close();
    }
}

bool MenuManager::isWiFiBoard()
{
    QByteArray raw = Monitoring::instance().getValue("Information", "BoardType", "").toUtf8().left(31);
    char model[32] = "";
    if (convertBoardType(raw.constData(), model, sizeof(model)) != 0)
        return false;
    return strcmp(model, kWiFiModel) == 0;
}

void MenuManager::startEventReceiver(MenuWindow *window)
{
    auto *receiver = new EventReceiver(window);
    auto *thread = new QThread;
    receiver->moveToThread(thread);
    QObject::connect(thread, &QThread::started, receiver, &EventReceiver::process);
    QObject::connect(receiver, &EventReceiver::newEvent, window, &MenuWindow::handleEvent);
    // Neither is deleted: stopEventReceiver may still hold the receiver when its loop ends.
    QObject::connect(receiver, &EventReceiver::finished, thread, &QThread::quit);
    thread->setObjectName("EventReceiverThread");
    s_receiver = receiver;
    thread->start(QThread::InheritPriority);
}

void MenuManager::stopEventReceiver()
{
    if (EventReceiver *receiver = s_receiver.exchange(nullptr))
        receiver->stop();
}

void MenuManager::showRotated(MenuWindow *window, QGraphicsScene *scene, QGraphicsView *view)
{
    view->setFrameStyle(QFrame::NoFrame);
    view->setGeometry(window->geometry());
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *proxy = new WindowProxy;
    proxy->setWidget(window);
    scene->addItem(proxy);
    view->setScene(scene);
    view->rotate(180);
    window->setView(view);
    qApp->installEventFilter(new EmbeddedFocusOut(window, view));
    view->show();
    // The phone's one full-screen window is always the active one (the selected row is drawn
    // by focus, which an inactive window has not); without a window manager nobody else
    // activates it.
    view->activateWindow();
}

void MenuManager::handleSignal(int sig, siginfo_t *info, void *context)
{
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, kLogSource, __LINE__,
                   "[Quillon] Handling signal: %d from pid %d uid %d\n", sig, info ? static_cast<int>(info->si_pid) : 0,
                   info ? static_cast<int>(info->si_uid) : 0);
    switch (sig) {
    case SIGABRT:
    case SIGBUS:
    case SIGSEGV:
        logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, kLogSource, __LINE__, "[Quillon] Quit program!\n");
        _exit(128 + sig);
    case SIGUSR1:
        logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, kLogSource, __LINE__, "[Quillon] Soft quit\n");
        writeByte(softQuitFd[0], 1);
        break;
    case SIGTERM:
        writeByte(MenuWindow::sigTermWriteFd(), 1);
        break;
    default:
        break;
    }
}
