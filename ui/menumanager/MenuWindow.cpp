// The main window's frame: event delivery, keys, SIGTERM.
#include "menumanager/MenuWindow.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

#include "configmanager/ObserverRegistry.h"
#include "console/ExtConsoleManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "log/Log.h"
#include "log/OperationTimer.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/EventSender.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MessageSender.h"

namespace {
const char kLogSource[] = "menumanager/MenuWindow";
int sigTermFd[2] = {-1, -1};
}  // namespace

MenuWindow::MenuWindow(MenuConfig::RootScreen *root, QWidget *parent) : QWidget(parent), m_root(root)
{
    OperationTimer timer("MenuWindow");
    setObjectName("MenuWindow");
    setFixedSize(800, 480);
    createSigTermSocketPair();
    // Every ConfigEvent of the widgets and screens comes to event().
    EventSender::instance().setTarget(this);
    ExtConsole::ExtConsoleManager::instance().setMenuWindow(this);
    ExtConsole::ExtConsoleManager::instance().startPolling();
}

MenuWindow::~MenuWindow()
{
    // Events sent or posted later find no target instead of a destroyed window.
    if (EventSender::instance().target() == this)
        EventSender::instance().setTarget(nullptr);
}

int MenuWindow::sigTermWriteFd()
{
    return sigTermFd[0];
}

void MenuWindow::createSigTermSocketPair()
{
    if (sigTermFd[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigTermFd) != 0) {
        ULOG_ERROR("Couldn't create TERM socketpair");
        sigTermFd[0] = sigTermFd[1] = -1;
        return;
    }
    m_sigTermNotifier = new QSocketNotifier(sigTermFd[1], QSocketNotifier::Read, this);
    connect(m_sigTermNotifier, &QSocketNotifier::activated, this, &MenuWindow::handleSigTerm);
}

void MenuWindow::handleSigTerm()
{
    m_sigTermNotifier->setEnabled(false);
    char byte = 0;
    if (read(sigTermFd[1], &byte, 1) == 1 && byte == 1)
        QCoreApplication::postEvent(this, new CustomEvent(CustomEventType::SigTerm), Qt::HighEventPriority);
    m_sigTermNotifier->setEnabled(true);
}

void MenuWindow::handleEvent(MQPackage *package)
{
    if (package->type == MQType::cmNotify)
        deliverNotice(package);
    else
        ULOG_WARNING("Unknown Event: %d", package->type);
    delete[] reinterpret_cast<uint8_t *>(package);
    eventGate().release();
}

void MenuWindow::deliverNotice(const MQPackage *package)
{
    ObserverToken token = readObserverToken(package->payload, package->length);
    IObserver *observer = ObserverRegistry::instance().find(token);
    if (!observer) {
        ULOG_DEBUG("Notice for observer %llu dropped: it is gone", static_cast<unsigned long long>(token));
        return;
    }
    observer->configNotify(parseObserverKeys(package->payload, package->length));
}

bool MenuWindow::event(QEvent *event)
{
    if (event->type() == CustomEventType::Config) {
        if (auto *config = dynamic_cast<ConfigEvent *>(event))
            MessageSender::instance().cmSet(*config);
    } else if (event->type() == CustomEventType::SigTerm) {
        // Until the "Rebooting" screen exists, SIGTERM ends the program.
        ULOG_INFO("Quit program!");
        QApplication::quit();
    } else if (event->type() == QEvent::Quit) {
        ExtConsole::ExtConsoleManager::instance().stop();
        ULOG_INFO("Quit program!");
        QApplication::quit();
    }
    return QWidget::event(event);
}

void MenuWindow::keyPressEvent(QKeyEvent *event)
{
    ULOG_INFO("Key press: %s", qPrintable(getKeyEventName(event)));
}

void MenuWindow::keyReleaseEvent(QKeyEvent *event)
{
    ULOG_DEBUG("Key release: %s", qPrintable(getKeyEventName(event)));
}
