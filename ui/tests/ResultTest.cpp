// The result screen's table.
#include "tests/ResultTest.h"

#include <QTableWidget>

#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/Label.h"
#include "tests/TestTable.h"

namespace {
// Lists the tests it is given in a table of five rows by two columns, filled down the first column
// and then the second, and colours each cell by that test's result. The cells are made once in the
// constructor; showResults() only repaints them, so results are read when the screen opens. In
// first-run mode it shows no table and completes at once.
const int kRows = 5;
const int kColumns = 2;
const int kRowHeight = 53;
}  // namespace

ResultTest::ResultTest(MenuWindow *window, const QList<TestUnit *> &tests)
    : TestUnit(window), m_table(makeTestTable(kRows, kColumns, window, QRect(100, 100, 700, 300), 26))
{
    setName("Result test");
    setResultName("Result");
    setHasDescription(true);
    setWaitForKey(false);
    setSoftkeyText(3, "→");

    m_table->setObjectName("resultTestTable");
    m_table->setGridStyle(Qt::DotLine);
    for (TestUnit *test : tests) {
        m_tests.append(test);
        // The sixth test lands at row 0, column 1: 0 + 5 * 1 + 1 = 6. cell() reverses this: index
        // 5 gives row 5 % 5 = 0, column 5 / 5 = 1.
        const int number = m_row + kRows * m_column + 1;
        auto *item = new QTableWidgetItem(QString("%1. %2").arg(number).arg(QString::fromStdString(test->name())));
        item->setBackground(Qt::white);
        item->setForeground(Qt::black);
        m_table->setItem(m_row, m_column, item);
        m_table->setRowHeight(m_row, kRowHeight);
        if (++m_row == kRows) {
            m_row = 0;
            ++m_column;
        }
    }
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    // resizeRowsToContents() has just changed the heights, so the fixed one is put back.
    for (int row = 0; row < kRows; ++row)
        m_table->setRowHeight(row, kRowHeight);
}

QTableWidgetItem *ResultTest::cell(int index) const
{
    if (index < 0 || index >= m_tests.size())
        return nullptr;
    return m_table->item(index % kRows, index / kRows);
}

void ResultTest::showResults()
{
    // Set before the signal: the manager's search for a test not passed includes this screen and
    // would otherwise return to it.
    setResult(Success);
    if (isFirstRun()) {
        emit testComplete(true);
        return;
    }
    for (int i = 0; i < m_tests.size(); ++i) {
        // A test already deleted counts as not passed and stays white.
        const int result = m_tests[i] ? m_tests[i]->result() : NotPassed;
        cell(i)->setBackground(result == Success ? Qt::green : result == Error ? Qt::red : Qt::white);
    }
    m_table->show();
    m_table->raise();
}

void ResultTest::showDescription(Label *description)
{
    description->setText(std::string());
    showResults();
}

void ResultTest::start()
{
    showResults();
}

void ResultTest::stop()
{
    hide();
    m_table->hide();
}

void ResultTest::getKeyPress(int)
{
    hide();
    m_table->hide();
    emit testComplete(true);
}
