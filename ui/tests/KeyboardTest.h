// The keyboard test: one cell per phone key over the whole window, yellow while the key is
// down and green once released; F4's release ends it, passed when every key was released.
#pragma once

#include <QList>
#include <QMap>

#include "tests/TestUnit.h"

class QTableWidget;
class QTableWidgetItem;

class KeyboardTest : public TestUnit {
    Q_OBJECT
public:
    explicit KeyboardTest(MenuWindow *window);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

    QTableWidget *table() const { return m_table; }
    // The key's cell, null for a code without one.
    QTableWidgetItem *cell(int key) const { return m_cells.value(key); }
    const QList<int> &released() const { return m_released; }
    // The number of keys in the table.
    int keyCount() const { return m_cells.size(); }

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int key) override;

private:
    void addKey(const char *text, int key);
    void whiten();

    QMap<int, QTableWidgetItem *> m_cells;
    QList<int> m_released;
    QTableWidget *m_table;
    int m_row = 0;
    int m_column = 0;
};
