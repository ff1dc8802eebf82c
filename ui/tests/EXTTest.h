// The expansion-module link test: 250 echo requests to the module at address 1 (240 short
// ones every 10 ms, then 10 of 5120 bytes every 80 ms) while the discovery scanner rests;
// the frames the receiver counted back decide it. The screen shows the counts and a bar
// that ends green (every frame came back) or red. Main thread only: the frames are written
// from here through the console manager's bounded write.
#pragma once

#include <QByteArray>

#include "tests/TestUnit.h"

class QLabel;
class QProgressBar;
class QTableWidget;
class QTimer;
namespace ExtConsole {
class ExtConsoleManager;
}

class EXTTest : public TestUnit {
    Q_OBJECT
public:
    static constexpr int kFrames = 250;
    static constexpr int kShortFrames = 240;
    static constexpr int kShortText = 64;
    static constexpr int kLongText = 5117;
    static constexpr int kShortIntervalMs = 10;
    static constexpr int kLongIntervalMs = 80;
    static constexpr int kScreenMs = 100;
    // Frames that may still be on their way while the transfer runs.
    static constexpr int kInFlight = 4;
    static constexpr int kAddress = 1;
    enum Phase { Starting = 0, Transfer = 1, Outcome = 2 };

    // manager: the console manager to use (the program's when null).
    explicit EXTTest(MenuWindow *window, ExtConsole::ExtConsoleManager *manager = nullptr);
    ~EXTTest() override;

    void start() override;
    void stop() override;
    // The description label keeps the text it had.
    void showDescription(Label *) override {}

    int phase() const { return m_phase; }
    int sent() const { return m_sent; }
    int errors() const { return m_errors; }
    QTableWidget *table() const { return m_table; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *attemptLabel() const { return m_attempt; }
    // An echo request with a random text of length characters.
    static QByteArray echoPayload(int length);

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    void screenTimCallback();
    void packetSendCallback();

private:
    void showStatistics(int received, int errors, int progress);
    int goodFrames() const;
    void deleteWidgets();
    void setBarStyle(const char *chunkColour, const char *width);

    ExtConsole::ExtConsoleManager &m_manager;
    QLabel *m_attempt = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_screenTimer = nullptr;
    QTimer *m_packetTimer = nullptr;
    int m_attemptNumber = 0;
    int m_phase = Starting;
    int m_ticks = 0;
    int m_sent = 0;
    int m_base = 0;
    int m_errors = 0;
    QByteArray m_payload;
    // The scanner ran when the test began: it runs again when the test ends.
    bool m_restartScan = false;
};
