// The network test's link table.
#include "tests/NetworkTest.h"

#include <QTableWidget>
#include <QTimer>

#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/Label.h"
#include "tests/TestTable.h"

namespace {
// Shows the link state of the "pc" and "lan" interfaces in a two-row table and passes when both
// run at 1000 Mbit/s full duplex. checkNetState() does the reading: start() calls it, the timer
// repeats it until stop(), and Enter or F4 runs it once more, so the verdict rests on a fresh
// reading and not on the colours on screen. The result is set before testComplete is emitted,
// because the manager reads it inside that signal.
const char kLogSource[] = "tests/NetworkTest";
const int kRowHeight = 65;

QTableWidgetItem *centred(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}
}  // namespace

NetworkTest::NetworkTest(MenuWindow *window)
    : TestUnit(window),
      m_table(makeTestTable(2, 2, window ? window->getMainWidget() : nullptr, QRect(0, 65, 800, 130), 30)),
      m_heading(new Label(window ? window->getMainWidget() : nullptr)),
      m_check(new QTimer(this))
{
    setName("NetworkTest");
    setResultName("Ethernet");
    setHasDescription(false);
    setWaitForKey(true);
    setSoftkeyText(0, "");
    setSoftkeyText(1, "");
    setSoftkeyText(2, "");
    setSoftkeyText(3, "→");

    m_table->setObjectName("networkTestTable");
    m_table->setShowGrid(false);
    m_table->setItem(0, 0, centred("PC: "));
    // The value cells get their empty items here because checkInterface() fetches item(row, 1) and
    // writes to it without a null check.
    m_table->setItem(0, 1, centred(QString()));
    m_table->setItem(1, 0, centred("LAN: "));
    m_table->setItem(1, 1, centred(QString()));
    m_table->setRowHeight(0, kRowHeight);
    m_table->setRowHeight(1, kRowHeight);

    m_heading->setObjectName("networkTestHeading");
    m_heading->setText(std::string("6. Проверка сети"));
    m_heading->setGeometry(0, 0, 800, 65);
    m_heading->setFixedWidth(800);
    m_heading->hide();

    m_check->setInterval(kCheckMs);
    connect(m_check, &QTimer::timeout, this, &NetworkTest::checkNetState);
}

void NetworkTest::start()
{
    m_table->show();
    m_table->raise();
    m_heading->show();
    m_heading->raise();
    m_check->start();
    // The state at once, not half a second later.
    checkNetState();
    setResult(NotPassed);
    show();
}

void NetworkTest::stop()
{
    m_table->hide();
    m_heading->hide();
    m_check->stop();
}

// Green needs a link, speed 1000 and duplex "full" together. A link at 100 and "full" still shows
// its speed and duplex, but on red; a failed read puts the interface name in the cell, also on
// red.
bool NetworkTest::checkInterface(const char *iface, int row)
{
    int link = 0;
    int speed = 0;
    QString duplex;
    QTableWidgetItem *cell = m_table->item(row, 1);
    bool passed = false;
    if (Monitoring::instance().getPhyState(iface, link, speed, duplex) != 0) {
        ULOG_ERROR("Can't get %s link state!", iface);
        cell->setText(iface);
    } else {
        cell->setText(link ? QString("%1 Мбит/с, %2").arg(speed).arg(duplex) : QString("нет соединения"));
        passed = link && speed == 1000 && duplex == "full";
    }
    cell->setBackground(passed ? Qt::green : Qt::red);
    return passed;
}

bool NetworkTest::checkNetState()
{
    // Both rows are refreshed whatever the first one shows.
    const bool pc = checkInterface("pc", 0);
    const bool lan = checkInterface("lan", 1);
    // The value texts change length between readings, so the columns are fitted again each time.
    m_table->resizeColumnsToContents();
    return pc && lan;
}

void NetworkTest::getKeyPress(int key)
{
    ULOG_DEBUG("NetworkTest got key: %s", getKeyName(key));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_F4:
        if (checkNetState()) {
            setResult(Success);
            emit testComplete(true);
            return;
        }
        // A failed check still moves forward (true); only the Left key asks for the previous test.
        setResult(Error);
        emit testComplete(true);
        break;
    case Qt::Key_O:
    case Qt::Key_Escape:
    case Qt::Key_Right:
        setResult(Error);
        emit testComplete(true);
        break;
    case Qt::Key_Left:
        setResult(Error);
        emit testComplete(false);
        break;
    default: break;
    }
}
