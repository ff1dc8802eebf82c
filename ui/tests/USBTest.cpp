// The USB test's screen, keys and drive detection.
#include "tests/USBTest.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MenuWindow.h"
#include "tests/USBCheck.h"

namespace {
// Runs the USB test from the event loop without blocking it: start() launches blkid, its answer
// goes to drivePresent(), and startCheck() then starts a USBCheck thread. The check's signals come
// back to updateProgress() and handleFail() on the main thread. start() and stop() both raise
// m_run, and an answer that carries an older number is dropped. A pass or a missing drive starts
// m_errorTimer, which moves on to the next test; a failed check stays on screen until a key is
// pressed.
const char kLogSource[] = "tests/USBTest";
const char kUsbProgressFormat[] = "7. Тестирование USB flash %p%";
int usbBlkidLimitMs = USBCheck::kCommandLimitMs;
const int kBarHeight = 240;
// The attempt label's own margins, from its style sheet below.
const int kAttemptMarginTop = 90;
const int kAttemptMarginLeft = 130;
}  // namespace

USBTest::USBTest(MenuWindow *window)
    : TestUnit(window),
      m_progress(new QProgressBar(window ? window->getMainWidget() : nullptr)),
      m_attempt(new QLabel(window ? window->getMainWidget() : nullptr)),
      m_errorTimer(new QTimer(this)),
      m_blkidLimit(new QTimer(this))
{
    setName("USB test");
    setResultName("USB");
    setHasDescription(false);
    setWaitForKey(true);
    setSoftkeyText(0, "");
    setSoftkeyText(1, "");
    setSoftkeyText(2, "");
    setSoftkeyText(3, "→");

    // The bar and the attempt label are children of the main area, not of this widget, so start()
    // and stop() have to show and hide them separately.
    m_progress->setObjectName("usbTestProgress");
    m_progress->setGeometry(0, 0, 800, kBarHeight);
    QFont font = m_progress->font();
    font.setPixelSize(36);
    m_progress->setFont(font);
    // State numbers serve as progress values: Compare (3) of Done (8) shows as 37%.
    m_progress->setMaximum(USBCheck::Done);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->hide();

    m_attempt->setObjectName("usbTestAttempt");
    m_attempt->setStyleSheet("qproperty-alignment: AlignCenter;margin-top: 90px;margin-left: 130px;");
    m_attempt->hide();

    m_errorTimer->setSingleShot(true);
    m_errorTimer->setInterval(kErrorScreenMs);
    connect(m_errorTimer, &QTimer::timeout, this, &USBTest::errorScreenTimCallback);
    m_blkidLimit->setSingleShot(true);
    connect(m_blkidLimit, &QTimer::timeout, this, [this] {
        if (m_blkid) {
            ULOG_ERROR("blkid: no end in time, killed");
            // The kill leads to finished(), whose handler judges whatever blkid had printed by
            // then.
            m_blkid->kill();
        }
    });
}

USBTest::~USBTest()
{
    releaseCheck();
    if (m_blkid) {
        // Disconnected first, because waitForFinished() can emit finished() and would run the
        // handler on an object being destroyed.
        m_blkid->disconnect(this);
        m_blkid->kill();
        m_blkid->waitForFinished(1000);
    }
}

void USBTest::setCommandLimitForTest(int ms)
{
    usbBlkidLimitMs = ms;
    USBCheck::setCommandLimitForTest(ms);
}

bool USBTest::checkRunning() const
{
    // A check of an earlier run that is still cleaning up does not count.
    return m_check && m_check->isRunning() && m_check->runNumber() == m_run;
}

void USBTest::setBarStyle(const char *chunkColour)
{
    // arg() replaces just %1; the percent sign in "100%" has no digit after it and stays.
    m_progress->setStyleSheet(QString("QProgressBar{border: 2px solid grey;border-radius: 5px;text-align: center;}"
                                      "QProgressBar::chunk {background-color: %1;width: 100%;margin: 0px;}")
                                  .arg(chunkColour));
}

void USBTest::start()
{
    ++m_run;
    setResult(NotPassed);
    show();
    setBarStyle("lightblue");
    m_started = false;
    m_progress->setValue(0);
    m_progress->setFormat(kUsbProgressFormat);
    // blkid answers on the event loop: a hung one cannot freeze the display.
    if (m_blkid) {
        // Without the disconnect, the old process would stop the limit timer that now belongs to
        // the new one.
        m_blkid->disconnect(this);
        m_blkid->kill();
    }
    auto *blkid = new QProcess(this);
    m_blkid = blkid;
    const int run = m_run;
    connect(blkid, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, blkid, run] {
        m_blkidLimit->stop();
        blkid->deleteLater();
        if (run == m_run)
            drivePresent(blkid->readAllStandardOutput().contains("/dev/sd"));
    });
    connect(blkid, &QProcess::errorOccurred, this, [this, blkid, run](QProcess::ProcessError error) {
        // Just a failed start comes without finished(); a crash or kill is handled by the slot
        // above.
        if (error != QProcess::FailedToStart)
            return;
        ULOG_ERROR("blkid: %s", qPrintable(blkid->errorString()));
        m_blkidLimit->stop();
        blkid->deleteLater();
        if (run == m_run)
            drivePresent(false);
    });
    // Armed before the process starts, so that a start that fails at once finds the timer running
    // and stops it.
    m_blkidLimit->start(usbBlkidLimitMs);
    blkid->start("blkid", QStringList());
    m_progress->show();
    m_progress->raise();
}

void USBTest::drivePresent(bool present)
{
    if (!present) {
        setResult(Error);
        m_progress->setFormat("7. Отсутствует USB flash!");
        m_errorTimer->start();
        ULOG_DEBUG("USB detached");
        return;
    }
    ULOG_DEBUG("USB attached");
    m_attempt->setText(QString("Попытка %1").arg(m_attemptNumber));
    // The room below the bar, widened by the label's own margins (90 px above, 130 px on the
    // left) so that its centred text stands in the middle of that room, off the bar's border.
    if (QWidget *area = m_attempt->parentWidget()) {
        const QRect below(0, kBarHeight, area->width(), std::max(0, area->height() - kBarHeight));
        // In an area of 800 by 480 the room below the bar is (0, 240, 800, 240). The label gets
        // (-130, 150, 930, 330), and its margins bring the text back into exactly that room.
        m_attempt->setGeometry(below.adjusted(-kAttemptMarginLeft, -kAttemptMarginTop, 0, 0));
    }
    m_attempt->show();
    m_attempt->raise();
    // Keeps a second call within one run from starting a second check; start() resets the flag.
    if (m_started)
        return;
    m_started = true;
    setBarStyle("lightblue");
    m_progress->setFormat(kUsbProgressFormat);
    startCheck();
}

void USBTest::startCheck()
{
    // A check of a run left behind still cleans up the same drive: this one starts after it.
    if (m_check && m_check->isRunning()) {
        const int run = m_run;
        // When the old check has finished, isRunning() is false and the repeated call goes on to
        // create the new one. If the test was left or restarted meanwhile, the number differs and
        // nothing happens.
        connect(m_check, &QThread::finished, this, [this, run] {
            if (run == m_run)
                startCheck();
        });
        return;
    }
    // Created without a parent, because destroying this test would otherwise delete a QThread that
    // may still be running. The check deletes itself through finished().
    auto *check = new USBCheck;
    check->setRunNumber(m_run);
    connect(check, &USBCheck::stateChanged, this, &USBTest::updateProgress);
    connect(check, &USBCheck::stateFailed, this, &USBTest::handleFail);
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    m_check = check;
    check->start(QThread::InheritPriority);
}

void USBTest::releaseCheck()
{
    if (!m_check)
        return;
    // Also drops a startCheck() that was waiting for this check to finish.
    m_check->disconnect(this);
    m_check->cancel();
}

void USBTest::stop()
{
    // Raised before the rest, so that a late blkid answer or check signal finds no current run.
    ++m_run;
    hide();
    m_errorTimer->stop();
    m_blkidLimit->stop();
    m_progress->hide();
    m_attempt->hide();
    if (m_check && m_check->isRunning())
        m_check->cancel();
}

void USBTest::getKeyPress(int key)
{
    ULOG_DEBUG("USBTest got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_Return:
        // Enter leaves only once a result is set. handleFail() sets none, so after a failed check
        // it takes one of the other keys.
        if (result() == NotPassed)
            break;
        // fall through
    case Qt::Key_Escape:
    case Qt::Key_Right:
    case Qt::Key_F4:
        // Otherwise the timer could emit testComplete() a second time.
        m_errorTimer->stop();
        emit testComplete(true);
        break;
    case Qt::Key_Left:
        m_errorTimer->stop();
        // Going back records Error, even over an earlier Success.
        setResult(Error);
        emit testComplete(false);
        break;
    default: break;
    }
}

void USBTest::updateProgress(int run, int state)
{
    if (run != m_run)
        return;
    ULOG_DEBUG("New state is %d", state);
    if (state == USBCheck::Done) {
        setBarStyle("#00FF00");
        m_progress->setFormat("УСПЕШНО");
        // Grows on success alone, so a run after a failed one shows the same attempt number.
        ++m_attemptNumber;
        if (result() == NotPassed) {
            setResult(Success);
            m_errorTimer->start();
        }
    }
    m_progress->setValue(state);
}

void USBTest::handleFail(int run, const QString &message)
{
    if (run != m_run)
        return;
    // The bar keeps its last value, which shows how far the check got.
    setBarStyle("#FF0000");
    m_progress->setFormat(message);
}

void USBTest::errorScreenTimCallback()
{
    emit testComplete(true);
}
