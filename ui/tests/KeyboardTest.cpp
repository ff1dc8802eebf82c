// The keyboard test's table and keys.
#include "tests/KeyboardTest.h"

#include <QTableWidget>

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/Label.h"
#include "tests/TestTable.h"

namespace {
// Fills the table once from kKeys and finds a key's cell by its code through m_cells. The cell
// colour shows the progress, while m_released separately collects the codes for the result. F4's
// release only signals completion; stop() works out the result, so it also runs when the test is
// left early, and then gives Error.
const char kLogSource[] = "tests/KeyboardTest";
// 9 rows by 5 columns hold 45 cells for the 43 keys, and 9 * 53 = 477 px fits the table's 480 px
// height. More than 45 keys need another column.
const int kRows = 9;
const int kColumns = 5;
const int kRowHeight = 53;

// Each code must appear once: a second entry with the same code would replace the first in
// m_cells, and the first cell would never change colour. Some keys arrive as letters, such as F13
// as Key_W.
const struct {
    const char *text;
    int key;
} kKeys[] = {
    {" F1 ", Qt::Key_F1},           {" F2 ", Qt::Key_F2},           {" F3 ", Qt::Key_F3},
    {" F4 ", Qt::Key_F4},           {" F5 ", Qt::Key_F5},           {" F6 ", Qt::Key_F6},
    {" F7 ", Qt::Key_F7},           {" F8 ", Qt::Key_F8},           {" F9 ", Qt::Key_F9},
    {" F10 ", Qt::Key_F10},         {" F11 ", Qt::Key_F11},         {" F12 ", Qt::Key_F12},
    {" F13 ", Qt::Key_W},           {" F14 ", Qt::Key_E},           {"KEY_0", Qt::Key_0},
    {"KEY_1", Qt::Key_1},           {"KEY_2", Qt::Key_2},           {"KEY_3", Qt::Key_3},
    {"KEY_4", Qt::Key_4},           {"KEY_5", Qt::Key_5},           {"KEY_6", Qt::Key_6},
    {"KEY_7", Qt::Key_7},           {"KEY_8", Qt::Key_8},           {"KEY_9", Qt::Key_9},
    {"KEY_#", Qt::Key_QuoteLeft},   {"KEY_*", Qt::Key_Asterisk},    {"REDIAL", Qt::Key_R},
    {"SPEAKER", Qt::Key_S},         {"TRANSFER", Qt::Key_T},        {"MUTE", Qt::Key_VolumeMute},
    {"HOLD", Qt::Key_A},            {"HEADSET", Qt::Key_H},         {"CONF", Qt::Key_C},
    {"MESSAGE", Qt::Key_M},         {"NAV_RIGHT", Qt::Key_Right},   {"NAV_LEFT", Qt::Key_Left},
    {"NAV_UP", Qt::Key_Up},         {"NAV_DOWN", Qt::Key_Down},     {"NAV_OK", Qt::Key_Return},
    {"NAV_BACK", Qt::Key_Escape},   {"VOL +", Qt::Key_VolumeUp},    {"VOL  -", Qt::Key_VolumeDown},
    {"HOOK_ON", Qt::Key_O},
};
}  // namespace

KeyboardTest::KeyboardTest(MenuWindow *window)
    : TestUnit(window), m_table(makeTestTable(kRows, kColumns, window, QRect(0, 0, 800, 480), 26))
{
    setName("Keyboard test");
    setResultName("Keyboard");
    setHasDescription(true);
    setWaitForKey(true);
    setSoftkeyText(3, "→");

    m_table->setObjectName("keyboardTestTable");
    m_table->setGridStyle(Qt::DotLine);
    for (const auto &key : kKeys)
        addKey(key.text, key.key);
    m_table->resizeColumnsToContents();
}

void KeyboardTest::addKey(const char *text, int key)
{
    auto *item = new QTableWidgetItem(QString::fromUtf8(text));
    item->setBackground(Qt::white);
    item->setForeground(Qt::black);
    m_table->setItem(m_row, m_column, item);
    m_cells.insert(key, item);
    m_table->setRowHeight(m_row, kRowHeight);
    // Fills column by column: F1 to F9 take the first column and F10 starts the second.
    if (++m_row == kRows) {
        m_row = 0;
        ++m_column;
    }
}

void KeyboardTest::whiten()
{
    for (QTableWidgetItem *item : m_cells)
        item->setBackground(Qt::white);
}

void KeyboardTest::start()
{
    setResult(NotPassed);
    whiten();
    m_table->show();
    m_table->raise();
}

void KeyboardTest::stop()
{
    // Codes without a cell are in the list too; they must not stand in for a key not pressed.
    int keys = 0;
    // With all 43 keys and one unknown code released, the list has 44 entries but keys is 43,
    // which still matches the table.
    for (int key : m_released)
        keys += m_cells.contains(key) ? 1 : 0;
    setResult(keys == m_cells.size() ? Success : Error);
    hide();
    whiten();
    m_table->hide();
    // start() does not empty the list, so it has to be done here for the next run to begin from
    // nothing.
    m_released.clear();
}

void KeyboardTest::showDescription(Label *description)
{
    description->setText(std::string("1. Нажмите все кнопки телефона по очереди ('F4' - последней)"));
}

void KeyboardTest::getKeyPress(int key)
{
    QTableWidgetItem *item = m_cells.value(key);
    if (!item) {
        ULOG_ERROR("Not found keycode %d", key);
        return;
    }
    item->setBackground(Qt::yellow);
}

void KeyboardTest::getKeyRelease(int key)
{
    if (QTableWidgetItem *item = m_cells.value(key)) {
        // Only a key seen going down turns green. One already held when the test began stays white
        // on release, though it still counts as released below.
        if (item->background().color() == Qt::yellow)
            item->setBackground(Qt::green);
    } else {
        ULOG_ERROR("Not found keycode %d", key);
    }
    // stop() counts list entries, so a key pressed twice must not be entered twice, or it could
    // make up for a missing one.
    if (!m_released.contains(key))
        m_released.append(key);
    // Comes last because F4 must itself be in the list before completion leads to stop().
    if (key == Qt::Key_F4)
        emit testComplete(true);
}
