// The event receiver and the main window's frame in this process: the one-slot gate, the
// control requests, configuration notices to observers, and screenshots of the bare window
// and of the rotated view the display shows.
#include <gtest/gtest.h>

#include <sys/msg.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <phone/sundry.h>

#include "UiTestSupport.h"
#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/QuillonLog.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/MenuManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/WindowProxy.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;

namespace {

// Keeps what the receiver hands over; releases the gate only when told.
class Sink : public QObject {
    Q_OBJECT
public slots:
    void take(MQPackage *package)
    {
        const size_t size = kMQHeaderSize + package->length + 1;
        received.emplace_back(reinterpret_cast<uint8_t *>(package), reinterpret_cast<uint8_t *>(package) + size);
        delete[] reinterpret_cast<uint8_t *>(package);
    }

public:
    std::vector<std::vector<uint8_t>> received;
};

class Watcher : public IObserver {
public:
    void configNotify(const ObserverKeyList &keys) override { seen.insert(seen.end(), keys.begin(), keys.end()); }
    ObserverKeyList seen;
};

// The receiver on its own thread, as the program starts it; stopped when this goes, before
// the window it posts to (declare it after the window).
class RunningReceiver {
public:
    RunningReceiver(QObject *target, QObject *sinkOrWindow, bool window) : m_receiver(new EventReceiver(target))
    {
        auto *thread = new QThread;
        m_receiver->moveToThread(thread);
        QObject::connect(thread, &QThread::started, m_receiver, &EventReceiver::process);
        if (window)
            QObject::connect(m_receiver, &EventReceiver::newEvent, static_cast<MenuWindow *>(sinkOrWindow),
                             &MenuWindow::handleEvent);
        else
            QObject::connect(m_receiver, &EventReceiver::newEvent, static_cast<Sink *>(sinkOrWindow), &Sink::take);
        QObject::connect(m_receiver, &EventReceiver::finished, thread, &QThread::quit);
        thread->start();
    }
    ~RunningReceiver() { m_receiver->stop(); }
    EventReceiver *get() const { return m_receiver; }

private:
    EventReceiver *m_receiver;
};

class UiWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        int ext = QuillonLog::instance().getExtSubmodule();
        logSetEnableSubmodule(ext, 1);
        logSetLevelSubmodule(ext, LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    }
    void put(uint8_t type, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> p = makePackage(mqMenuManager, MQModule::unknown, MQModule::menuManager, type, payload.data(),
                                             payload.size());
        ASSERT_TRUE(m_queue.send(asPackage(p), p.size()));
    }
    size_t waiting()
    {
        struct msqid_ds ds;
        return msgctl(m_queue.id(), IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
    }
    bool logged(const std::string &text) { return QTest::qWaitFor([&] { return m_log.all().find(text) != std::string::npos; }, 3000); }

    static std::vector<uint8_t> keyEvent(int type, int key, char text)
    {
        std::vector<uint8_t> p(17, 0);
        p[0] = 122;
        memcpy(&p[8], &type, 4);
        memcpy(&p[12], &key, 4);
        p[16] = static_cast<uint8_t>(text);
        return p;
    }
    static std::vector<uint8_t> consoleCommand(int command, int module, const std::string &text, int lengthByte = -1)
    {
        std::vector<uint8_t> p(11, 0);
        p[0] = 122;
        p[4] = 1;
        p[8] = static_cast<uint8_t>(command);
        p[9] = static_cast<uint8_t>(module);
        p[10] = static_cast<uint8_t>(lengthByte < 0 ? text.size() : lengthByte);
        p.insert(p.end(), text.begin(), text.end());
        return p;
    }

    LogCapture m_log{"ui-window.log"};
    MessageQueue m_queue;
};

TEST_F(UiWindowTest, OnePackageAtATimeAsAZeroEndedCopy)
{
    Sink sink;
    QObject target;
    RunningReceiver receiver(&target, &sink, false);
    std::vector<uint8_t> invite(11, 0x5A);
    put(MQType::callReceiveInvite, invite);
    put(MQType::callEnd, {1, 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.received.size() == 1; }, 3000));
    const std::vector<uint8_t> &copy = sink.received[0];
    ASSERT_EQ(28u, copy.size()) << "a 27-byte package arrives as 28 bytes";
    EXPECT_EQ(0, copy.back());
    EXPECT_EQ(MQType::callReceiveInvite, reinterpret_cast<const MQPackage *>(copy.data())->type);

    // The gate is held while the first is in the sink's hands; a receiver that took the
    // second anyway would have it within a scheduling slice, and nothing later marks that
    // it did not, so the check is bounded by a short run of the event loop.
    EXPECT_EQ(0, eventGate().available());
    QTest::qWait(50);
    EXPECT_EQ(1u, sink.received.size()) << "the second waits for the gate";
    EXPECT_EQ(1u, waiting());
    eventGate().release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.received.size() == 2; }, 3000));
    eventGate().release();
}

// At the program's end the window may hold the gate with its event loop gone: the stop
// still ends the loop.
TEST_F(UiWindowTest, StopEndsTheLoopWhileTheWindowHoldsTheGate)
{
    Sink sink;
    QObject target;
    auto receiver = std::make_unique<RunningReceiver>(&target, &sink, false);
    std::atomic<bool> finished{false};
    QObject::connect(receiver->get(), &EventReceiver::finished, receiver->get(), [&] { finished = true; },
                     Qt::DirectConnection);
    put(MQType::callEnd, {1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.received.size() == 1; }, 3000));
    ASSERT_EQ(0, eventGate().available()) << "the sink holds the gate and never releases it";

    // Stopped from a thread of its own, so that a stop that hangs fails the test.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        receiver.reset();
        stopped = true;
    });
    const bool ended = QTest::qWaitFor([&] { return stopped.load(); }, 5000);
    if (!ended) {
        stopper.detach();
        FAIL() << "the stop waits for a gate nobody releases";
    }
    stopper.join();
    EXPECT_TRUE(finished) << "the loop has returned";
}

TEST_F(UiWindowTest, ControlRequestsAndEventsReachTheWindow)
{
    QGraphicsScene scene;
    QGraphicsView view;
    MenuWindow window(nullptr);
    MenuManager::showRotated(&window, &scene, &view);
    RunningReceiver receiver(&window, &window, true);

    put(MQType::control, keyEvent(6, Qt::Key_A, 'A'));
    EXPECT_TRUE(logged("Key Press: Hold"));
    put(MQType::control, consoleCommand(2, 3, "/usr/images/x.png"));
    EXPECT_TRUE(logged("Load background /usr/images/x.png for console 3"));
    put(MQType::control, consoleCommand(0, 1, "hello"));
    put(MQType::control, consoleCommand(7, 1, ""));
    EXPECT_TRUE(logged("Unknown console command"));

    std::vector<uint8_t> section2 = keyEvent(6, Qt::Key_A, 'A');
    section2[4] = 2;
    put(MQType::control, section2);
    put(17, {9});
    EXPECT_TRUE(logged("Unknown control section"));
    EXPECT_TRUE(logged("Unknown Event: 17"));

    std::vector<uint8_t> shortKey = keyEvent(6, Qt::Key_A, 'A');
    shortKey.resize(16);
    put(MQType::control, shortKey);
    EXPECT_TRUE(logged("Key event of 16 bytes is too short"));
    put(MQType::control, consoleCommand(2, 3, "abc", 4));
    EXPECT_TRUE(logged("Console command of 14 bytes is too short"));
    put(MQType::control, {122, 0, 0});
    EXPECT_TRUE(logged("Control request of 3 bytes is too short"));
    put(18, {1});
    EXPECT_TRUE(logged("Unknown Event: 18")) << "the gate is free after every dropped request";
}

TEST_F(UiWindowTest, NoticesReachLiveObserversOnly)
{
    MenuWindow window(nullptr);
    RunningReceiver receiver(&window, &window, true);
    auto *watcher = new Watcher;
    std::vector<uint8_t> keys = writeObserverKeys(watcher->observerToken(), ';', "config.A,x;config.B,;");
    put(MQType::cmNotify, keys);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->seen.size() == 2; }, 3000));
    EXPECT_EQ((ObserverKeyList{{"config.A", "x"}, {"config.B", ""}}), watcher->seen);

    ObserverToken gone = watcher->observerToken();
    delete watcher;
    put(MQType::cmNotify, writeObserverKeys(gone, ';', "config.A,x;"));
    EXPECT_TRUE(logged("Notice for observer " + std::to_string(gone) + " dropped: it is gone"));
}

TEST_F(UiWindowTest, ScreenshotsOfTheWindowAndTheRotatedView)
{
    QGraphicsScene scene;
    QGraphicsView view;
    MenuWindow window(nullptr);
    window.setStyleSheet("QWidget#MenuWindow { background-color: #f2f2f2; }");
    window.setAttribute(Qt::WA_StyledBackground);
    MenuManager::showRotated(&window, &scene, &view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(QSize(800, 480), window.size());
    EXPECT_EQ(QSize(800, 480), view.size());

    QImage readable = window.grab().toImage();
    QImage shown = view.grab().toImage();
    EXPECT_FALSE(saveScreenshot(&window, "ui", "bare-window").empty());
    EXPECT_FALSE(saveScreenshot(&view, "ui", "bare-window-rotated").empty());
    EXPECT_EQ(readable.pixel(0, 0), shown.pixel(799, 479));
}

// Under an opaque picture the view does not fill its background first; under a translucent
// one, or a window that does not cover it, it does: the picture is blended over its colour.
TEST_F(UiWindowTest, TheViewFillsUnderTheWindowOnlyWhereThePictureLetsItShow)
{
    QGraphicsScene scene;
    QGraphicsView view;
    MenuWindow window(nullptr);
    MenuManager::showRotated(&window, &scene, &view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto showPicture = [&](const QColor &colour) {
        QImage picture(800, 480, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        picture.fill(colour);
        QPalette palette = window.palette();
        palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
        window.setBackgroundPalette(palette);
        // A point where no widget of the bare window draws.
        return view.grab().toImage().pixel(100, 100);
    };
    EXPECT_EQ(qRgb(10, 120, 200), showPicture(QColor(10, 120, 200)));
    EXPECT_TRUE(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    // Over the view's light base colour, not over black.
    EXPECT_GT(qRed(showPicture(QColor(10, 120, 200, 100))), 100);
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    showPicture(QColor(10, 120, 200));
    window.setFixedSize(800, 400);
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent)) << "the view shows below the window";
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Runs what is posted, and what that posts in turn.
void runPosted()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Focus moving from a button to a line edit of the rotated window repaints the two of them,
// not a label beside them. Qt's own proxy marks the whole window dirty at such a move (its
// input-method flag follows the focus widget): the second row shows the test sees that.
TEST(UiWindowProxyTest, FocusIntoALineEditRepaintsOnlyWhatChanged)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "the window's proxy" : "Qt's proxy");
        QGraphicsScene scene;
        QGraphicsView view;
        auto *window = new QWidget;
        window->resize(800, 480);
        auto *button = new QPushButton("row", window);
        button->setGeometry(10, 10, 200, 40);
        auto *edit = new QLineEdit(window);
        edit->setGeometry(10, 60, 200, 40);
        auto *bystander = new QLabel("bystander", window);
        bystander->setGeometry(400, 300, 200, 40);
        QGraphicsProxyWidget *proxy = ours ? new WindowProxy : new QGraphicsProxyWidget;
        proxy->setWidget(window);
        scene.addItem(proxy);
        view.setScene(&scene);
        view.rotate(180);
        view.resize(800, 480);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        button->setFocus();
        runPosted();
        ASSERT_TRUE(button->hasFocus());

        PaintCounter counter;
        bystander->installEventFilter(&counter);
        edit->setFocus();
        runPosted();
        ASSERT_TRUE(edit->hasFocus());
        if (ours)
            EXPECT_EQ(0, counter.paints);
        else
            EXPECT_GT(counter.paints, 0);
    }
}

}  // namespace

#include "window_test.moc"
