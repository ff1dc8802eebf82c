// The main window: its frame, construction, SIGTERM and its own Qt events.
#include "menumanager/MenuWindow.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSlider>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <phone/run_root.h>

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "console/ExtButton.h"
#include "console/ExtConsoleManager.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "log/OperationTimer.h"
#include "menumanager/AccountManager.h"
#include "menumanager/BacklightController.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/EventSender.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/led/SysController.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/StackedAreas.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/led/LedController.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/ImagesScreen.h"
#include "menumanager/screens/RootState.h"
#include "tests/FinalSequence.h"
#include "tests/TestManager.h"
#include "timedatectl/TimeDateCtl.h"

namespace {
const char kLogSource[] = "menumanager/MenuWindow";
const char kSkipTest[] = "/mnt/nand/sys_info/status/skip_test";
// End 0 is written by the signal handler and end 1 is read by the notifier. They are process-wide
// because a signal handler has no window object to ask; -1 means there is no pair.
int sigTermFd[2] = {-1, -1};

QWidget *namedWidget(QWidget *parent, const char *name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    return widget;
}

// With a null parent the layout belongs to nobody yet, and the caller must add it to another
// layout, which then takes it over.
template <typename Layout>
Layout *namedLayout(QWidget *parent, const char *name, int spacing)
{
    auto *layout = parent ? new Layout(parent) : new Layout;
    layout->setObjectName(name);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
}  // namespace

// The order of the steps matters: the form exists before screens are placed in it, the event
// target is set before the screens are made, and the root screen is up before calls are restored
// over it.
MenuWindow::MenuWindow(MenuConfig::RootScreen *root, QWidget *parent) : QMainWindow(parent), m_root(root)
{
    buildForm();
    OperationTimer timer("MenuWindow");
    createSigTermSocketPair();

    // The factory gets the window and the menu description before registerPersistentScreens asks
    // it for screens.
    ScreenFactory::instance().setMenuWindow(this);
    ScreenFactory::instance().setMenuConfig(root);

    // Taken before the idle screen can put the audio in standby; restoreCalls applies it again
    // later.
    m_savedAudioMode = Monitoring::instance().getAudioMode();
    Audio::getInstance();
    // Every ConfigEvent of the widgets and screens comes to event().
    EventSender::instance().setTarget(this);
    grabKeyboard();
    fitToScreen();

    registerPersistentScreens();
    applyTheme();
    ScreenStack::instance().setBLFPickup(ScreenFactory::instance().getBLFPickup());
    createVolumeWidget();
    showRoot();
    loadLanguage();

    MessageSender::instance().requestNetworkStatus();
    MessageSender::instance().cmAttach(*this, observedKeys());
    AccountManager::instance();
    restoreCalls();
    BacklightController::instance();
    LED::Controller::instance();
    SysController::instance().update();
    TimeDateCtl::instance().applyTimezone();

    // The marker file suppresses the factory test, so a phone without it starts the test at each
    // start of the program.
    if (access(phone_path(kSkipTest).c_str(), F_OK) != 0) {
        ULOG_DEBUG("Start test! Reason: %s haven't been found", kSkipTest);
        startFactoryTest();
    } else {
        // A test mode cut short (a crash, a power cut) may have left root its shell.
        FinalSequence::closeRootShell();
    }
    createFuncButtons();

    ExtButton::install();
    ExtConsole::ExtConsoleManager::instance().setMenuWindow(this);
    ExtConsole::ExtConsoleManager::instance().startPolling();
    ULOG_INFO("################################################## Started ##################################################");
}

// Cuts off the sources of events first and drops the screens after that, so no setting change or
// event sent through EventSender reaches a window that is already half gone.
MenuWindow::~MenuWindow()
{
    // Leave the rotated view while whole: a proxy holding the focus moves it on when its
    // widget hides, and QWidget's destructor hides it after this class is gone.
    if (QGraphicsProxyWidget *proxy = graphicsProxyWidget())
        proxy->setWidget(nullptr);
    // The same static list went to cmAttach, so the keys detached are exactly those attached.
    MessageSender::instance().cmDetach(*this, observedKeys());
    // Events sent or posted later find no target instead of a destroyed window.
    if (EventSender::instance().target() == this)
        EventSender::instance().setTarget(nullptr);
    // The persistent screens live in this window's frame: they go with it.
    ScreenStack::instance().reset();
    // The stack refers to screens that came from the factory, so it lets go of them before the
    // factory is reset.
    ScreenFactory::instance().reset();
    releaseKeyboard();
}

// Builds three bands, top bar, main area and soft keys. The two fixed bars take 100 of the 480
// rows, leaving 380 for the main area, above its minimum of 340.
void MenuWindow::buildForm()
{
    if (objectName().isEmpty())
        setObjectName("MenuWindow");
    resize(800, 480);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(false);
    setWindowTitle("MainWindow");

    QWidget *central = namedWidget(this, "centralWidget");

    m_topWidget = new ScreenArea("topWidget", central);
    m_topWidget->setFixedHeight(50);
    m_topLayout = namedLayout<QHBoxLayout>(m_topWidget, "topLayout", 0);

    m_mainWidget = namedWidget(central, "mainWidget");
    m_mainWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_mainWidget->setMinimumHeight(340);
    auto *grid = namedLayout<QGridLayout>(m_mainWidget, "gridLayout", 0);
    // Made without a parent because the grid takes it over on the next line; m_fieldsLayout is
    // handed to this row in the same way.
    auto *horizontal = namedLayout<QHBoxLayout>(nullptr, "horizontalLayout", 0);
    grid->addLayout(horizontal, 0, 0);

    m_funcLeft = new FuncButtonsWidget(m_mainWidget);
    m_funcLeft->setObjectName("FuncBtnWidgetLeft");
    m_funcLeft->setMinimumSize(190, 340);
    m_funcLeft->setMaximumWidth(190);
    m_fieldsLayout = namedLayout<QVBoxLayout>(nullptr, "verticalLayoutFields", 0);
    m_funcRight = new FuncButtonsWidget(m_mainWidget);
    m_funcRight->setObjectName("FuncBtnWidgetRight");
    m_funcRight->setMinimumSize(190, 340);
    m_funcRight->setMaximumWidth(190);
    // Mirrors the right column, so that its contents run from the outer edge inwards like those of
    // the left one.
    m_funcRight->setLayoutDirection(Qt::RightToLeft);
    m_funcRight->setAutoFillBackground(false);
    horizontal->addWidget(m_funcLeft);
    horizontal->addLayout(m_fieldsLayout);
    horizontal->addWidget(m_funcRight);

    m_softkeyWidget = new ScreenArea("softkeyWidget", central);
    m_softkeyWidget->setFixedHeight(50);
    m_softkeyLayout = namedLayout<QVBoxLayout>(m_softkeyWidget, "softkeyLayout", 0);

    new StackedAreas(central, m_topWidget, m_mainWidget, m_softkeyWidget);
    setCentralWidget(central);
}

// A screen may lack any of the three areas. Screens are added next to those already in the
// layouts, not in place of them; this works because a hidden widget takes no room in a Qt layout.
void MenuWindow::addScreenWidgets(BaseScreen *screen)
{
    QWidget *top = screen->getTopWidget();
    QWidget *main = screen->getMainWidget();
    QWidget *bottom = screen->getBottomWidget();
    if (top) {
        top->setParent(m_topWidget);
        m_topLayout->addWidget(top);
    }
    if (main) {
        main->setParent(m_mainWidget);
        m_fieldsLayout->addWidget(main);
    }
    if (bottom) {
        bottom->setParent(m_softkeyWidget);
        m_softkeyLayout->addWidget(bottom);
    }
    // Reparenting shows nothing by itself; the screens show their own areas.
    for (QWidget *area : {top, main, bottom})
        if (area)
            area->hide();
}

// If either side is smaller than the phone's, the whole display size is used: 480x272 stays
// 480x272, while 1024x768 gives 800x480.
void MenuWindow::fitToScreen()
{
    QSize size = QApplication::desktop()->size();
    ULOG_DEBUG("QSize(%d, %d)", size.width(), size.height());
    // The offscreen and virtual displays are larger than the phone's.
    if (size.width() < 800 || size.height() < 480)
        setFixedSize(size);
    else
        setFixedSize(800, 480);
}

void MenuWindow::createVolumeWidget()
{
    // Made as a child of the window and outside its layouts, after the central widget, so it
    // floats above it. It is centred, (800 - 400) / 2 = 200, and ends at row 420, ten rows above
    // the soft keys, which start at 430.
    m_volume = new VolumeViewWidget(this);
    // Over the lower part of the main area, clear of the soft keys.
    m_volume->setGeometry(200, 360, 400, 60);
    Audio &audio = Audio::getInstance();
    connect(&audio, &Audio::volumeUpdated, m_volume, &VolumeViewWidget::changeVolume);
    connect(&audio, &Audio::modeUpdated, m_volume, &VolumeViewWidget::hide);
    connect(&ScreenStack::instance(), &ScreenStack::hideVolumeWidget, m_volume, &VolumeViewWidget::hide);
    // Both ends are included, which gives 17 positions; the slider itself clamps values outside
    // them.
    m_volume->volumeSlider()->setRange(0, 16);
}

void MenuWindow::createFuncButtons()
{
    m_funcLeft->setMenuWindow(this);
    m_funcRight->setMenuWindow(this);
    m_funcLeft->createButtons(false, 0, 5);
    m_funcRight->createButtons(false, 1, 5);
    // Widens the limit of 190 set in buildForm. With both columns at 240, the middle still keeps
    // 320 of the 800 columns.
    m_funcLeft->setMaximumWidth(240);
    m_funcRight->setMaximumWidth(240);
}

// Must run before showRoot and restoreCalls, which take the root and the call screen from the
// stack.
void MenuWindow::registerPersistentScreens()
{
    ScreenFactory &factory = ScreenFactory::instance();
    ScreenStack &stack = ScreenStack::instance();
    stack.setRoot(factory.getRootState());
    stack.setCallScreen(factory.getCallScreen());
    stack.setDialNumber(factory.getDialNumber());
    stack.setErrorScreen(factory.getErrorScreen());
}

// With one call up the root is only pushed, and restoreCalls later brings the call screen over it;
// with a count of 0 or -1 the root is shown.
void MenuWindow::showRoot()
{
    // The cache is filled by the SIP program's events; after a restart during calls none has
    // come yet, so read the table once.
    CallsCacheList::getInstance().update();
    ScreenStack &stack = ScreenStack::instance();
    // With calls up the idle screen stays under their screens unshown: showing it would put
    // the calls' audio in standby, and the media engine would start their sound afresh.
    if (CallsManager::getInstance().getCallsCount() > 0)
        stack.push(stack.root());
    else
        stack.showScreen(stack.root(), nullptr);
}

// Relies on showRoot having filled the calls cache, and on registerPersistentScreens for the call
// screen.
void MenuWindow::restoreCalls()
{
    // A count of -1 is treated like no calls, so neither the audio nor the screens are touched.
    int count = CallsManager::getInstance().getCallsCount();
    if (count == 0 || count == -1)
        return;
    // The kept microphone and audio path before the screens: a media engine that kept them
    // too takes the same mode without a change, and the screens choose no other device.
    Audio &audio = Audio::getInstance();
    // A negative value is not applied: the cast to uint8_t would turn -1 into 255. The saved mode
    // below is guarced for the same reason.
    int mute = Monitoring::instance().getMute();
    if (mute >= 0)
        audio.setMute(static_cast<uint8_t>(mute));
    if (m_savedAudioMode != -1)
        audio.setMode(static_cast<uint8_t>(m_savedAudioMode));
    // The screens of the calls are rebuilt first, so that entering the call screen finds them.
    ScreenStack::instance().callScreen()->restoreCallScreens();
    ScreenStack::instance().enterCallScreen(-1, nullptr);
}

TestManager *MenuWindow::testManager() const
{
    // Null as long as startFactoryTest has not run, so callers must check it.
    return m_testManager.data();
}

void MenuWindow::startFactoryTest()
{
    BaseScreen *screen = ScreenFactory::instance().create("TestState");
    // The factory returns a plain screen. If it is not a TestManager the pointer becomes null and
    // start is skipped, yet the screen is still entered.
    m_testManager = dynamic_cast<TestManager *>(screen);
    if (m_testManager)
        m_testManager->start();
    ScreenStack::instance().enterScreen(screen, nullptr);
}

// Acts on the rotated view, because that is what paints the window on the display. Before setView
// has been called there is no view and the request has no effect.
void MenuWindow::setScreenUpdatesEnabled(bool enabled)
{
    if (m_view)
        m_view->setUpdatesEnabled(enabled);
}

void MenuWindow::pressFunctionKey(int code)
{
    // Each column acts only for its own codes.
    m_funcLeft->pressButton(code);
    m_funcRight->pressButton(code);
}

void MenuWindow::updateCommands(int type)
{
    CommandManager::instance().notifyBLF(nullptr, type);
}

void MenuWindow::updateFuncButtons()
{
    CommandManager::instance().updateAll();
}

// Each entry is a settings node, a comma and the parameter name. The list is static, so the
// reference stays valid and attaching and detaching see the same keys.
const std::list<std::string> &MenuWindow::observedKeys()
{
    static const std::list<std::string> keys{"config.UserInterface.Common,Language", "config.UserInterface.Common,Theme",
                                             "config.UserInterface.Common,KeepMute",
                                             "config.UserInterface.Display.Background,Image"};
    return keys;
}

// Called from the signal handler, so it must stay a plain read without locks, logging or
// allocation. It returns -1 while there is no pair, and the handler then writes nothing.
int MenuWindow::sigTermWriteFd()
{
    return sigTermFd[0];
}

void MenuWindow::createSigTermSocketPair()
{
    // The pair is made once per process; a second window would reuse it and add just its own
    // notifier.
    if (sigTermFd[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigTermFd) != 0) {
        ULOG_ERROR("Couldn't create TERM socketpair");
        // Both ends go back to -1, so the handler skips its write and a later window can try
        // again.
        sigTermFd[0] = sigTermFd[1] = -1;
        return;
    }
    m_sigTermNotifier = new QSocketNotifier(sigTermFd[1], QSocketNotifier::Read, this);
    connect(m_sigTermNotifier, &QSocketNotifier::activated, this, &MenuWindow::handleSigTerm);
}

// Runs in the event loop and not in the signal handler, so Qt calls are allowed here.
void MenuWindow::handleSigTerm()
{
    // Switched off while the byte is taken, so the notifier cannot fire again for it. One byte is
    // read per call; if a second SIGTERM left another, the notifier fires once more after it is
    // enabled.
    m_sigTermNotifier->setEnabled(false);
    char byte = 0;
    // Only the value 1, which the handler writes, counts. The event is posted directly and not
    // through EventSender, which uses priority 0, so that the reboot goes ahead of normal events
    // already waiting.
    if (read(sigTermFd[1], &byte, 1) == 1 && byte == 1)
        QCoreApplication::postEvent(this, new CustomEvent(CustomEventType::SigTerm), Qt::HighEventPriority);
    m_sigTermNotifier->setEnabled(true);
}

// Picks the branch by event type, then checks the class with dynamic_cast, so an event with a
// matching number but another class is not misread. Handled events go on to QMainWindow::event as
// well.
bool MenuWindow::event(QEvent *event)
{
    if (event->type() == CustomEventType::Config) {
        if (auto *config = dynamic_cast<ConfigEvent *>(event))
            MessageSender::instance().cmSet(*config);
    } else if (event->type() == CustomEventType::SigTerm) {
        ScreenStack::instance().enterScreen(ScreenFactory::instance().create("Rebooting"), nullptr);
    } else if (event->type() == CustomEventType::ExtPressButton) {
        // Any key of an expansion module wakes the phone, but only a press with action 0 is passed
        // on to the console manager.
        BacklightController::instance().wakeUp();
        if (auto *root = dynamic_cast<RootState *>(ScreenStack::instance().root()))
            root->wakeUp();
        if (auto *press = dynamic_cast<ExtPressButtonEvent *>(event))
            if (press->getAction() == 0)
                ExtConsole::ExtConsoleManager::instance().pressButton(press->getModule(), press->getButton());
    } else if (event->type() == CustomEventType::ExtLoadBackground) {
        // The loading note belongs to that module's background chooser, when it is on top.
        if (auto *load = dynamic_cast<ExtLoadBackgroundEvent *>(event)) {
            // Module 2 gives "Settings.Console.Console2.Background". If another screen is on top,
            // the event changes nothing.
            const QString name = QString("Settings.Console.Console%1.Background").arg(load->getModule());
            ScreenStack &stack = ScreenStack::instance();
            if (auto *images = stack.isTop(name) ? dynamic_cast<ImagesScreen *>(stack.top()) : nullptr) {
                // Flag 0 puts the loading note up, and any other value lets it go.
                if (load->getFlag() != 0)
                    images->hideLoadingBanner(5000);
                else
                    images->showLoadingBanner();
            }
        }
    } else if (event->type() == QEvent::Quit) {
        // The modules are stopped while the event loop still runs; quit then makes it end.
        ExtConsole::ExtConsoleManager::instance().stop();
        ULOG_INFO("Quit program!");
        QApplication::quit();
    }
    return QMainWindow::event(event);
}
