// The result screen, last in the sequence: in re-run mode a table of the nine tests coloured
// by their results, left with any key; in first-run mode it passes at once (the manager
// reaches it there only when every other test has passed).
#pragma once

#include <QList>
#include <QPointer>

#include "tests/TestUnit.h"

class QTableWidget;
class QTableWidgetItem;

class ResultTest : public TestUnit {
    Q_OBJECT
public:
    // tests: the tests before it, in order (not owned).
    ResultTest(MenuWindow *window, const QList<TestUnit *> &tests);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

    QTableWidget *table() const { return m_table; }
    // The cell of the test at a position of the list; null outside.
    QTableWidgetItem *cell(int index) const;

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}

private:
    void showResults();

    QTableWidget *m_table;
    QList<QPointer<TestUnit>> m_tests;
    int m_row = 0;
    int m_column = 0;
};
