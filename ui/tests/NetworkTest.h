// The network test: the PC and LAN ports' link state from the PHY table, refreshed every
// 500 ms; both must be up at 1000 Mbit/s full duplex.
#pragma once

#include "tests/TestUnit.h"

class QTableWidget;
class QTimer;

class NetworkTest : public TestUnit {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 500;

    explicit NetworkTest(MenuWindow *window);

    void start() override;
    void stop() override;
    void showDescription(Label *) override {}

    QTableWidget *table() const { return m_table; }
    Label *heading() const { return m_heading; }

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    // Both ports into their rows; true when both pass.
    bool checkNetState();

private:
    bool checkInterface(const char *iface, int row);

    QTableWidget *m_table;
    Label *m_heading;
    QTimer *m_check;
};
