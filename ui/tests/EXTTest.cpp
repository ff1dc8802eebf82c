// The expansion-module link test's phases, frames and screen.
#include "tests/EXTTest.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

#include "console/ExtConsoleManager.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MenuWindow.h"
#include "tests/TestTable.h"

namespace {
// Drives the echo test with two timers: the screen timer steps m_phase from Starting through
// Transfer to Outcome and refreshes the counts, while the packet timer writes the frames. Replies
// are not matched to requests; success is the growth of the console manager's good-frame count
// since m_base, so a frame counted there for another reason would pass as a reply. start() builds
// the widgets and timers and halts the scanner, and stop() deletes them and resumes the scan, so
// the two belong together. The result is set in Outcome, and testComplete follows about a second
// later.
const char kLogSource[] = "tests/EXTTest";
const char kEchoAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QLabel *makeLinkLabel(QWidget *parent, const QString &text, int y)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(0, y, 800, 50);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString linkCountText(int count)
{
    // The share is of the whole run, not of the frames sent so far, and the double avoids an
    // integer division that would give 0. Format 'g' drops trailing zeros: 3 gives "3 (1.2%)" and
    // 250 gives "250 (100%)".
    return QString("%1 (%2%)").arg(count).arg(QString::number(count / double(EXTTest::kFrames) * 100, 'g', 6));
}
}  // namespace

EXTTest::EXTTest(MenuWindow *window, ExtConsole::ExtConsoleManager *manager)
    : TestUnit(window), m_manager(manager ? *manager : ExtConsole::ExtConsoleManager::instance())
{
    setName("ConsoleTest");
    setResultName("RS422_connect");
    setHasDescription(true);
    setWaitForKey(false);
    setSoftkeyText(0, "");
    setSoftkeyText(1, "");
    setSoftkeyText(2, "");
    setSoftkeyText(3, "→");
}

EXTTest::~EXTTest()
{
    deleteWidgets();
}

QByteArray EXTTest::echoPayload(int length)
{
    // NUM 0, CMD 0 (monitoring), OP 3 (echo).
    QByteArray payload("\x00\x00\x03", 3);
    // The explicit size 3 above is needed because the header starts with zero bytes; without it
    // the array would end at the first one and be empty. With kLongText the result is 3 + 5117 =
    // 5120 bytes.
    payload.reserve(3 + length);
    // The alphabet has 26 + 26 + 10 = 62 characters, so the remainder never picks the terminating
    // zero. Changing the alphabet means changing the 62.
    for (int i = 0; i < length; ++i)
        payload.append(kEchoAlphabet[QRandomGenerator::global()->generate() % 62]);
    return payload;
}

void EXTTest::setBarStyle(const char *chunkColour, const char *width)
{
    m_progress->setStyleSheet(QString("QProgressBar{border: 2px solid grey;border-radius: 5px;text-align: center;}"
                                      "QProgressBar::chunk {background-color: %1;width: %2;margin: 0px;}")
                                  .arg(chunkColour, width));
}

void EXTTest::start()
{
    // Counts the starts over the object's life; stop() leaves it alone, so the label numbers a
    // repeated test correctly.
    ++m_attemptNumber;
    deleteWidgets();
    m_screenTimer = new QTimer(this);
    m_screenTimer->setInterval(kScreenMs);
    connect(m_screenTimer, &QTimer::timeout, this, &EXTTest::screenTimCallback);
    m_packetTimer = new QTimer(this);
    connect(m_packetTimer, &QTimer::timeout, this, &EXTTest::packetSendCallback);

    QWidget *parent = window() ? window()->getMainWidget() : nullptr;
    m_attempt = makeLinkLabel(parent, QString("9. Проверка интерфейса RS422, попытка %1").arg(m_attemptNumber), 285);
    m_attempt->setObjectName("consoleTestAttempt");
    m_status = makeLinkLabel(parent, "Ожидание подключения ZD-KM40...", 230);
    m_status->setObjectName("consoleTestStatus");
    m_table = makeTestTable(2, 2, parent, QRect(0, 0, 800, 240), 32);
    m_table->setObjectName("consoleTestTable");
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const char *cells[2][2] = {{"Успешно", "Ошибок"}, {"0 (0%)", "0 (0%)"}};
    for (int row = 0; row < 2; ++row) {
        m_table->setRowHeight(row, 75);
        for (int column = 0; column < 2; ++column) {
            auto *item = new QTableWidgetItem(cells[row][column]);
            item->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(row, column, item);
        }
    }
    m_progress = new QProgressBar(parent);
    m_progress->setObjectName("consoleTestProgress");
    // The bar lies inside the table's 240 px rectangle, just under its two 75 px rows, so it is
    // visible only while it is stacked above the table.
    m_progress->setGeometry(0, 151, 800, 50);
    m_progress->setMaximum(kFrames);
    m_progress->setValue(0);
    m_progress->setAlignment(Qt::AlignCenter);
    QFont font = m_progress->font();
    font.setPointSize(24);
    m_progress->setFont(font);
    setBarStyle("lightblue", "1px");

    // The OR keeps an earlier request: if start() runs twice without stop(), the scanner is
    // already halted the second time, and a plain assignment would forget to resume it.
    m_restartScan = m_restartScan || m_manager.scanning();
    m_manager.stopScan();

    show();
    // The table has to be raised first, since each raise() puts its widget over the earlier ones
    // and the bar overlaps the table.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_table, m_progress, m_status, m_attempt}) {
        widget->show();
        widget->raise();
    }
    m_phase = Starting;
    m_ticks = 0;
    m_sent = 0;
    m_errors = 0;
    m_screenTimer->start();
}

void EXTTest::deleteWidgets()
{
    // Timers first, so that nothing fires into deleted widgets; later, as the test may end
    // from a timer's own slot.
    for (QTimer **timer : {&m_screenTimer, &m_packetTimer}) {
        if (!*timer)
            continue;
        (*timer)->stop();
        (*timer)->disconnect(this);
        (*timer)->deleteLater();
        *timer = nullptr;
    }
    // Clearing each pointer lets start(), stop() and the destructor all call this in any order, as
    // deleting null does nothing. A deleted widget also leaves its parent's child list, so the
    // parent will not delete it again.
    delete m_table;
    m_table = nullptr;
    delete m_progress;
    m_progress = nullptr;
    delete m_status;
    m_status = nullptr;
    delete m_attempt;
    m_attempt = nullptr;
}

void EXTTest::stop()
{
    deleteWidgets();
    // Clearing the flag before the restart makes a second stop() leave the scanner as it is.
    if (m_restartScan) {
        m_restartScan = false;
        m_manager.startScan();
    }
}

int EXTTest::goodFrames() const
{
    int good = 0;
    m_manager.lineStatistics(&good, nullptr);
    return good;
}

void EXTTest::showStatistics(int received, int errors, int progress)
{
    m_table->item(1, 0)->setText(linkCountText(received));
    m_table->item(1, 1)->setText(linkCountText(errors));
    m_progress->setValue(progress);
}

void EXTTest::screenTimCallback()
{
    switch (m_phase) {
    case Starting:
        ++m_ticks;
        m_status->setText("Передача данных");
        m_phase = Transfer;
        // The base is read before the packet timer starts, so frames counted before this test are
        // left out of its figures.
        m_base = goodFrames();
        m_payload = echoPayload(kShortText);
        m_packetTimer->setInterval(kShortIntervalMs);
        m_packetTimer->start();
        break;
    case Transfer:
        if (m_sent < kFrames) {
            const int received = goodFrames() - m_base;
            // A provisional loss that allows for kInFlight frames still under way: with 100 sent
            // and 94 back it is 100 - (94 + 4) = 2. The maximum keeps it from going below zero or
            // falling when late replies arrive; Outcome replaces it with the exact difference.
            m_errors = std::max(m_errors, m_sent - (received + kInFlight));
            showStatistics(received, m_errors, m_sent);
            break;
        }
        m_packetTimer->stop();
        // Zero marks the first Outcome tick. As that comes one screen interval later, the last
        // replies get about 100 ms more before the final count.
        m_ticks = 0;
        m_status->setText("Результат теста");
        m_phase = Outcome;
        break;
    case Outcome:
        if (m_ticks == 0) {
            m_screenTimer->start(kScreenMs);
            const int received = goodFrames() - m_base;
            // No allowance for frames under way any more: a reply still missing here is an error,
            // and a single one fails the test.
            m_errors = m_sent - received;
            showStatistics(received, m_errors, kFrames);
            setResult(m_errors > 0 ? Error : Success);
            setBarStyle(m_errors > 0 ? "#FF0000" : "#00FF00", "100%");
            ULOG_DEBUG("Test ended");
            m_ticks = 1;
            break;
        }
        ++m_ticks;
        // m_ticks enters this branch at 1, so it reaches 11 (1100 > 1000) on the tenth tick after
        // the result, leaving the outcome on screen for about a second.
        if (m_ticks * kScreenMs > 1000) {
            m_ticks = 0;
            // Stopped before the signal because m_ticks is 0 again: another tick would evaluate
            // the result a second time.
            m_screenTimer->stop();
            emit testComplete(true);
        }
        break;
    default: break;
    }
}

void EXTTest::packetSendCallback()
{
    // The packet timer runs on until the screen timer notices the end, up to 100 ms later, so a
    // tick may still come after frame 250.
    if (m_sent >= kFrames)
        return;
    // Runs once, and the same call goes on to send the first long frame. The short frames take
    // about 240 * 10 ms = 2.4 s and the long ones about 10 * 80 ms = 0.8 s.
    if (m_sent == kShortFrames) {
        m_packetTimer->stop();
        m_packetTimer->setInterval(kLongIntervalMs);
        m_payload = echoPayload(kLongText);
        m_packetTimer->start();
    }
    // A frame that could not be written counts as sent: it shows as lost.
    m_manager.sendMessage(kAddress, m_payload);
    ++m_sent;
}

void EXTTest::getKeyPress(int key)
{
    ULOG_DEBUG("ConsoleTest got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Right:
    case Qt::Key_F4:
        // Leaving before the result is known counts as an error, but a success already measured is
        // kept.
        if (result() != Success)
            setResult(Error);
        emit testComplete(true);
        break;
    case Qt::Key_Return:
        // Ok confirms a success only; during the transfer or after a failure it does nothing.
        if (result() == Success)
            emit testComplete(true);
        break;
    case Qt::Key_Left:
        setResult(Error);
        emit testComplete(false);
        break;
    default: break;
    }
}
