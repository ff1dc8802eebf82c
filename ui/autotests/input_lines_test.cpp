// The input lines: multi-tap text entry with its case modes and layout cycle (the
// multi-tap time, the language and the hour mode come from sim-configd through the
// program's configuration manager), the typed lines and the time and date editors.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <sstream>

#include "KeyTestSupport.h"
#include "history/Clock.h"
#include "menumanager/ThemeFiles.h"
#include "menumanager/customwidgets/InputKeyHandler.h"
#include "menumanager/customwidgets/InputTextWidget.h"
#include "menumanager/customwidgets/TimeEditWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::ConfiguredWindow;

namespace {

// Types into the input lines key by key and checks the text, cursor, layout, red border and log
// records that result. The fixture starts the configured window with a multi-tap time of 100 ms,
// loads the English labels and puts up an active host window. Most tests place a line in that host
// and drive it through type() or single calls. Configuration, localization and test clock are
// shared beyond one test, so a test that changes them puts them back. Reading the log empties it,
// which is how the tests separate one step's records from the next.
const char kLogFile[] = "ui-input-lines.log";
const char kCommon[] = "config.UserInterface.Common";
// U+2022, which the secret lines show in place of a typed character.
const QString kBullet(QChar(0x2022));

// The host owns the lines placed in its layout, so a test may leave them to it or delete them
// early. It is declared after the log capture and is therefore destroyed first.
class UiInputLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, because the lines read their multi-tap time and language from this
        // configuration. On failure the assertion ends SetUp and the test body does not run.
        ASSERT_NE(nullptr, ConfiguredWindow::start(kLogFile, "config.UserInterface.Buttons.Common DigitTimeout 100\n"));
        ui_test::logEveryLevel();
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
        // An active window, so that lines take the focus as on the phone.
        m_host.reset(new QWidget);
        m_host->resize(600, 100);
        new QVBoxLayout(m_host.get());
        m_host->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
        // Drops the start-up records, so that the tests count just their own.
        m_log.take();
    }
    // The localization is a single shared instance, and some tests load the Russian labels or a
    // made-up file into it.
    void TearDown() override { Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml")); }

    // Adding the line to the layout gives it the host as parent; shown before that, a line without
    // a parent would open as a window of its own. Showing it also gives it the focus, which
    // publishes the layout label, so a spy on that signal has to be attached before this call.
    template <typename Line>
    Line *place(Line *line)
    {
        m_host->layout()->addWidget(line);
        line->show();
        return line;
    }
    // Looks at the edit's own style sheet, so a sheet set on the host, such as the theme, does not
    // count as a border.
    static bool hasBorder(const QLineEdit *edit)
    {
        return edit->styleSheet().contains(BaseInputWidget::kInvalidStyle);
    }
    // Keys of a sequence: a digit, * or # is a press; 'w' waits until the multi-tap time runs
    // out, 'L' switches the layout, '<' erases, '(' and ')' move the cursor.
    static void type(BaseInputWidget *line, const std::string &keys, std::vector<std::string> *shown = nullptr)
    {
        // Null for a line that is not a multi-tap one. The 'w' key dereferences it, so sequences
        // for such lines must not contain 'w'.
        auto *text = dynamic_cast<InputTextWidget *>(line);
        for (char key : keys) {
            // The wait ends as soon as the pending key is settled, normally after about 100 ms;
            // the 3 seconds are just the limit for a slow machine.
            if (key == 'w')
                EXPECT_TRUE(QTest::qWaitFor([&] { return !text->isPending(); }, 3000));
            else if (key == 'L')
                line->switchKeyboardLayout();
            else if (key == '<')
                line->backspace();
            else if (key == '(')
                line->moveCursorLeft();
            else if (key == ')')
                line->moveCursorRight();
            else
                line->inputKey(key);
            // One entry is stored per key, also for 'w' and 'L', so an expected list is as long as
            // its key string. This is the displayed text, which for a password differs from the
            // stored one.
            if (shown)
                shown->push_back(static_cast<InputWidget *>(line)->lineEdit()->text().toStdString());
        }
    }

    LogCapture m_log{kLogFile};
    std::unique_ptr<QWidget> m_host;
};

TEST_F(UiInputLinesTest, MultiTapSequences)
{
    // A new line starts in Latin with automatic case; one L gives lower case, two upper case,
    // three digits. Key 7 carries p, q, r and s, so the fifth tap wraps to p. In "2w1w0w2" the
    // last letter goes in at position 3, behind "A. ", and becomes a capital; in "1w0w2" it goes
    // in at position 2 and stays small. In "2L2" the second 2 starts a new letter instead of
    // stepping A on to B.
    const struct {
        const char *what;
        const char *keys;
        std::vector<std::string> shown;  // after each key
    } cases[] = {
        {"7 five times in Latin lower", "L77777", {"", "p", "q", "r", "s", "p"}},
        {"the same key after the time", "L22w2", {"", "a", "b", "b", "ba"}},
        {"automatic case: first letter and its steps", "22w3", {"A", "B", "B", "Bd"}},
        {"'. ' before position 3 does not capitalise", "1w0w2", {".", ".", ". ", ". ", ". a"}},
        {"'. ' from position 3 on capitalises", "2w1w0w2", {"A", "A", "A.", "A.", "A. ", "A. ", "A. A"}},
        {"0 always adds a space", "L00", {"", " ", "  "}},
        {"* in digits steps through * and the symbols", "LLL***", {"", "", "", "*", ".", ","}},
        {"1 in digits always adds a 1", "LLL11", {"", "", "", "1", "11"}},
        {"a layout switch keeps the pending character", "2L2", {"A", "A", "Aa"}},
        {"upper case", "LL2", {"", "", "A"}},
        {"erase ends the pending key", "22<2", {"A", "B", "", "A"}},
        {"a cursor move ends the pending key", "2(2", {"A", "A", "AA"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh line for each case, so that no layout, case mode or pending key carries over
        // from the one before.
        auto *line = place(new InputTextWidget(nullptr, QString()));
        EXPECT_EQ(BaseInputWidget::Text, line->inputType());
        std::vector<std::string> shown;
        type(line, c.keys, &shown);
        EXPECT_EQ(c.shown, shown);
        delete line;
    }

    auto *line = place(new InputTextWidget(nullptr, QString()));
    line->inputKey('2');
    EXPECT_EQ(100, line->findChild<QTimer *>()->interval()) << "DigitTimeout of the configuration";
    // "soon" is not a number, so the next key falls back to the default time. The same line is
    // used before and after, which shows that the value is not kept from its creation.
    EXPECT_TRUE(ConfiguredWindow::set("config.UserInterface.Buttons.Common", "DigitTimeout", "soon"));
    line->inputKey('3');
    EXPECT_EQ(InputTextWidget::kDefaultTimeoutMs, line->findChild<QTimer *>()->interval()) << "read at every key";
    EXPECT_TRUE(ConfiguredWindow::set("config.UserInterface.Buttons.Common", "DigitTimeout", "100"));
    delete line;
}

// The cycle and its labels in both languages: one label per step, back to the first.
TEST_F(UiInputLinesTest, LayoutCyclesWithTheShippedLabels)
{
    using H = InputKeyHandler::InputKeyHandler;
    // A row lists the states after each switch, so the state a line starts in stands last. Russian
    // takes seven steps: three Cyrillic modes, digits, three Latin modes. English takes four. EN
    // is the last case, which leaves the configuration in English for the tests after this one.
    const struct {
        const char *language;
        const char *file;
        std::vector<std::pair<int, int>> steps;  // layout, case mode after each switch
    } cases[] = {
        {"RU", "/etc/quillon/loc_ru.yaml",
         {{H::Cyrillic, 1}, {H::Cyrillic, 2}, {H::Digits, 0}, {H::Latin, 0}, {H::Latin, 1}, {H::Latin, 2}, {H::Cyrillic, 0}}},
        {"EN", "/etc/quillon/loc_eng.yaml", {{H::Latin, 1}, {H::Latin, 2}, {H::Digits, 0}, {H::Latin, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // Language and labels are both in place before the line is made, since it takes its cycle
        // from the one and its names from the other.
        ASSERT_TRUE(ConfiguredWindow::set(kCommon, "Language", c.language));
        Localization::instance().reload(rootPath(c.file));
        const std::string *labelText = Localization::instance().value("loc.keyboardLayoutLabels");
        ASSERT_NE(nullptr, labelText);
        const QStringList labels = QString::fromStdString(*labelText).split(',');
        ASSERT_EQ(int(c.steps.size()), labels.size());

        // Not placed yet: the spy must be listening before the line is shown and publishes its
        // first label.
        auto *line = new InputTextWidget(nullptr, QString());
        QSignalSpy published(line, &InputWidget::changeKeyboardLayout);
        place(line);
        ASSERT_EQ(1, published.count()) << "taking the focus names the layout";
        EXPECT_EQ(labels[0], published.takeFirst().at(0).toString());
        EXPECT_EQ(c.steps.back().first, line->layout());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            line->switchKeyboardLayout();
            EXPECT_EQ(c.steps[i].first, line->layout()) << i;
            EXPECT_EQ(c.steps[i].second, line->caseMode()) << i;
            ASSERT_EQ(1, published.count());
            // Label 0 belongs to the starting state, so switch i lands on label i + 1. In Russian
            // the last switch, i = 6, gives 7 % 7 = 0, the first label again.
            EXPECT_EQ(labels[int(i + 1) % labels.size()], published.takeFirst().at(0).toString()) << i;
        }
        // After a full cycle the line is back at its start, where a reset would not show. One more
        // switch moves it to case mode 1 before it is hidden.
        line->switchKeyboardLayout();
        line->hide();
        EXPECT_EQ(0, line->caseMode()) << "hiding resets the layout";
        EXPECT_EQ(labels[0], line->currentLabel());
        delete line;
    }
    EXPECT_TRUE(m_log.take().find("Going beyond the state machine") == std::string::npos);
}

TEST_F(UiInputLinesTest, UnknownLanguageKeepsTheLayout)
{
    auto *english = place(new InputTextWidget(nullptr, QString()));
    // Moves the line to case mode 1, so that the 0 expected below shows that updateLanguage()
    // restarts the cycle even when it keeps the old language.
    english->switchKeyboardLayout();
    ASSERT_TRUE(ConfiguredWindow::set(kCommon, "Language", "DE"));
    m_log.take();
    english->updateLanguage();
    EXPECT_EQ(InputTextWidget::English, english->language());
    EXPECT_EQ(InputKeyHandler::InputKeyHandler::Latin, english->layout());
    EXPECT_EQ(0, english->caseMode());
    EXPECT_EQ(1u, countOf(m_log.take(), "Unknown language: DE"));

    // A new line has no language of its own: its layout never changes.
    auto *none = place(new InputTextWidget(nullptr, QString()));
    const std::string log = m_log.take();
    EXPECT_EQ(1u, countOf(log, "Unknown language: DE"));
    EXPECT_EQ(1u, countOf(log, "Unknown language: -1"));
    const int layout = none->layout();
    // Four switches are a full turn of the English cycle, which would end on the same layout. The
    // log record is what shows that the line had no cycle to follow; it comes once for the four
    // attempts.
    for (int i = 0; i < 4; ++i)
        none->switchKeyboardLayout();
    EXPECT_EQ(layout, none->layout());
    EXPECT_EQ(1u, countOf(m_log.take(), "Going beyond the state machine"));
    delete english;
    delete none;
    // The language is held by the configuration, not by the line, so deleting the lines does not
    // bring it back.
    ASSERT_TRUE(ConfiguredWindow::set(kCommon, "Language", "EN"));
}

// Label lists that do not match the cycle: an empty one names nothing, a short one repeats.
TEST_F(UiInputLinesTest, LabelListsOfOtherLengths)
{
    const std::string file = rootPath("/tmp/loc_labels.yaml");
    for (const char *labels : {"", "A,B"}) {
        SCOPED_TRACE(labels);
        writeFile(file, std::string("keyboardLayoutLabels: \"") + labels + "\"\n");
        ASSERT_TRUE(Localization::instance().reload(file));
        m_log.take();
        auto *line = new InputTextWidget(nullptr, QString());
        QSignalSpy published(line, &InputWidget::changeKeyboardLayout);
        place(line);
        // Being shown publishes one label and the five switches one each, six in total. The fifth
        // switch goes past the four English steps, so the repeat is also checked across the start
        // of a new turn.
        for (int i = 0; i < 5; ++i)
            line->switchKeyboardLayout();
        if (std::string(labels).empty()) {
            EXPECT_EQ(0, published.count());
            EXPECT_TRUE(line->currentLabel().isEmpty());
        } else {
            ASSERT_EQ(6, published.count());
            EXPECT_EQ("B", published.at(5).at(0).toString().toStdString()) << "A B A B A B";
            // The mismatch is reported once for the line, not again for each of its six labels.
            EXPECT_EQ(1u, countOf(m_log.take(), "Keyboard layout labels: 2 for 4 layouts"));
        }
        delete line;
    }
}

// Marks above capitals (the breve of Й, the dots of Ё) and descenders stay inside the line
// with room to its edges.
TEST_F(UiInputLinesTest, TallLettersStayInsideTheLine)
{
    // The shipped theme: its lines have no frame, so the line is as tall as it asks for.
    m_host->setStyleSheet(ThemeFiles::readStyleSheet(rootPath("/etc/quillon/styleLight.qss")));
    auto *line = place(new InputTextWidget(nullptr, QString()));
    line->setText(QString::fromUtf8("\xD0\x99\xD0\x81\xD1\x83\xD1\x89"));  // ЙЁущ
    QLineEdit *edit = line->lineEdit();
    // As the screens' rows lay it out: at the height it asks for.
    line->setFixedHeight(line->sizeHint().height());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
    // Applies the pending layout now; otherwise the picture could be taken at the old height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    edit->setCursorPosition(0);
    const QImage image = edit->grab().toImage();
    // A row is inked by the glyphs when it has a few dark pixels: the cursor gives one or two.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
        if (dark < 3)
            continue;
        // The first inked row is kept as the top, while the bottom moves on with each further one,
        // so gaps between marks and letters do not matter.
        if (top < 0)
            top = y;
        bottom = y;
    }
    ASSERT_GE(top, 0) << "nothing drawn";
    // Three rows must stay free at either edge. In a picture 40 rows high, ink may reach from row
    // 3 to row 36, leaving 0 to 2 and 37 to 39 empty.
    EXPECT_GE(top, 3) << "the marks touch the top edge; line height " << image.height();
    EXPECT_LE(bottom, image.height() - 4) << "the descenders touch the bottom edge";
}

TEST_F(UiInputLinesTest, IpAndDomainLines)
{
    auto *ip = place(new InputIpWidget);
    EXPECT_EQ(BaseInputWidget::Ip, ip->inputType());
    // In this line * enters the dot and # enters nothing. Digits go in at once, without a
    // multi-tap wait.
    type(ip, "192*168*0*1#");
    EXPECT_EQ("192.168.0.1", ip->text().toStdString());
    EXPECT_FALSE(hasBorder(ip->lineEdit()));
    // The text is completed by keys so that the check runs as on typing: 2 and 25 are possible
    // last parts, 256 is above 255. Erasing the 6 leaves 25, which is valid again.
    ip->setText("192.168.0.");
    ip->inputKey('2');
    ip->inputKey('5');
    ip->inputKey('6');
    EXPECT_TRUE(hasBorder(ip->lineEdit()));
    EXPECT_NE(std::string::npos, m_log.take().find("Invalid!!! Text: 192.168.0.256"));
    ip->backspace();
    EXPECT_FALSE(hasBorder(ip->lineEdit())) << "erasing the fault removes the border";
    ip->setCursorPosition(0);
    ip->moveCursorLeft();
    EXPECT_EQ(0, ip->cursorPosition());

    auto *domain = place(new InputDomainNameWidget(nullptr, QString()));
    EXPECT_EQ(BaseInputWidget::DomainName, domain->inputType());
    // "host." passes although it ends in a dot, because a name still being typed looks like that.
    // Capitals, spaces, an empty part between dots and a leading hyphen are refused.
    const struct {
        const char *text;
        bool border;
    } texts[] = {{"host", false}, {"host.", false}, {"sip.example.com", false}, {"Host", true},
                 {"my host", true}, {"a..b", true},   {"-a", true}};
    for (const auto &t : texts) {
        domain->setText(t.text);
        domain->validate();
        EXPECT_EQ(t.border, hasBorder(domain->lineEdit())) << t.text;
    }
    domain->setText("");
    // The first 1 gives a dot, which settles during the wait. The next 1 adds a second dot, and
    // the quick tap after it steps that dot to a hyphen.
    type(domain, "L1w11");
    EXPECT_EQ(".-", domain->text().toStdString()) << "1 steps through . and - only";
}

TEST_F(UiInputLinesTest, PasswordStoresWhatWasTyped)
{
    auto *password = place(new InputPasswordWidget(nullptr, QString()));
    EXPECT_EQ(BaseInputWidget::Text, password->inputType());
    type(password, "L22");
    EXPECT_EQ("b", password->lineEdit()->text().toStdString()) << "the candidate stays readable while pending";
    type(password, "w");
    EXPECT_EQ(kBullet, password->lineEdit()->text());
    EXPECT_EQ("b", password->text().toStdString());
    password->backspace();
    EXPECT_TRUE(password->lineEdit()->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());

    // Edited away from its end, the stored password follows the display.
    type(password, "2w3w4w((5w");
    EXPECT_EQ(QString(4, kBullet[0]), password->lineEdit()->text());
    EXPECT_EQ("ajdg", password->text().toStdString());
    type(password, ")<");
    EXPECT_EQ("ajg", password->text().toStdString()) << "the erase at the cursor removes the d";
    type(password, "(<");
    EXPECT_EQ("jg", password->text().toStdString());
    EXPECT_EQ(2, password->lineEdit()->text().size());

    // setText() does not become the password: the display is emptied, while the typed "jg" stays
    // stored until the line is hidden.
    password->setText("preset");
    EXPECT_TRUE(password->lineEdit()->text().isEmpty());
    EXPECT_EQ("jg", password->text().toStdString());
    password->hide();
    EXPECT_TRUE(password->text().isEmpty());
}

// Secret lines log a rejected text by its length only.
TEST_F(UiInputLinesTest, SecretsStayOutOfTheLog)
{
    auto *password = place(new InputPasswordWidget(nullptr, QString()));
    // Digits alone are allowed here, so the letters p and t typed below are rejected and the line
    // has something to log.
    password->setRegExp(std::string("^[0-9]*$"));
    type(password, "L7w8w");
    EXPECT_TRUE(hasBorder(password->lineEdit()));
    auto *pin = place(new InputPINWidget(nullptr, QString()));
    // Four digits are the limit, so 9876 is still accepted and the fifth digit brings the border.
    pin->setRegExp(QString("^[0-9]{0,4}$"));
    type(pin, "98765");
    EXPECT_TRUE(hasBorder(pin->lineEdit()));
    // The two secret lines hide their text differently: the password line's edit holds the bullets
    // as its text, while for the PIN they are read from what the edit displays.
    EXPECT_EQ(QString(5, kBullet[0]), pin->lineEdit()->displayText()) << "bullets also under the red border";
    EXPECT_EQ("98765", pin->text().toStdString());
    const std::string log = m_log.take();
    EXPECT_EQ(std::string::npos, log.find("Invalid!!! Text: ")) << log;
    EXPECT_NE(std::string::npos, log.find("Invalid!!! Text of 5 characters"));
    // Only the input lines' own records: other parts log words such as "empty" on their timers.
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("customwidgets/Input") != std::string::npos)
            lines += line + "\n";
    // Without this check a filter that matched no record would let the search below pass on an
    // empty text.
    ASSERT_FALSE(lines.empty()) << log;
    // "9876" is what the PIN line held before the rejected digit, so a record of the earlier,
    // valid text would be found as well.
    for (const char *typed : {"pt", "98765", "9876"})
        EXPECT_EQ(std::string::npos, lines.find(typed)) << typed << " in:\n" << lines;
}

TEST_F(UiInputLinesTest, NumberLines)
{
    auto *number = new InputNumberWidget(nullptr, QString());
    QSignalSpy layout(number, &InputWidget::changeKeyboardLayout);
    // The line is in no shown window, so it cannot really take the focus, yet the call must still
    // publish the label.
    number->setFocus();
    EXPECT_FALSE(number->hasFocus());
    ASSERT_EQ(1, layout.count()) << "named also without the focus";
    EXPECT_EQ("123", layout.at(0).at(0).toString().toStdString());
    // Here * and # are entered as they are, unlike in the address line.
    type(number, "1*#");
    EXPECT_EQ("1*#", number->text().toStdString());
    EXPECT_EQ(BaseInputWidget::Number, number->inputType());
    delete number;

    // Each show keeps the digits up for the display period from that show on.
    CWDialNumber dial;
    dial.setDisplayPeriod(300);
    QElapsedTimer clock;
    dial.show();
    // Half of the 300 ms passes before the second show. If that show did not restart the period,
    // the digits would go after another 150 ms.
    QTest::qWait(150);
    clock.start();
    dial.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dial.isHidden(); }, 5000));
    // A coarse Qt timer may fire up to 5 % early; the first show's would have fired at 150.
    EXPECT_GE(clock.elapsed(), 285);
}

TEST_F(UiInputLinesTest, TimeEditorCursorAndFields)
{
    Clock::setTestTime(QDateTime(QDate(2024, 5, 6), QTime(9, 5, 7)));
    auto *time = place(new TimeEditWidget);
    EXPECT_EQ(BaseInputWidget::Time, time->inputType());
    EXPECT_EQ("09:05:07", time->text().toStdString());
    // Positions count the colons: hours span 0 to 2, minutes 3 to 5, seconds 6 to 8. The editor
    // opens with the cursor at the very end, in the seconds.
    EXPECT_EQ(8, time->cursorPosition());
    EXPECT_TRUE(time->field(2)->hasFocus());
    EXPECT_TRUE(time->isValid());
    time->backspace();
    time->backspace();
    EXPECT_EQ("09:05:", time->text().toStdString());
    // The seconds are empty by now, so this erase crosses the colon and takes the 5 of the minutes
    // in the same step, leaving the cursor at 4.
    time->backspace();
    EXPECT_EQ("09:0:", time->text().toStdString());
    EXPECT_EQ(4, time->cursorPosition());

    time->setText("9:5:7");
    EXPECT_EQ("09:05:07", time->text().toStdString());

    // Partial fields come from erasing: setText pads every field.
    const struct {
        int eraseAt;  // erase two characters before this position first (-1: none)
        int cursor;
        char key;
        const char *after;
        int cursorAfter;
    } keys[] = {
        {5, 2, '3', "12:3:56", 4},  // a full field passes the key on
        {-1, 2, '9', "12:34:56", 3},  // into a full field: lost
        {8, 6, '7', "12:34:7", 7},
        {-1, 8, '1', "12:34:56", 8},  // the end of the last field
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.after);
        time->setText("12:34:56");
        if (k.eraseAt >= 0) {
            // The cursor goes to the end of a field, 5 for the minutes or 8 for the seconds, so
            // the two erases empty exactly that field.
            time->setCursorPosition(k.eraseAt);
            time->backspace();
            time->backspace();
        }
        time->setCursorPosition(k.cursor);
        time->inputKey(k.key);
        EXPECT_EQ(k.after, time->text().toStdString());
        EXPECT_EQ(k.cursorAfter, time->cursorPosition());
    }

    // Cursor moves across the fields.
    time->setText("12:34:56");
    // Taking the focus puts the cursor at the end of the last field, wherever the cases above left
    // it.
    time->setFocus();
    time->backspace();
    EXPECT_EQ("12:34:5", time->text().toStdString());
    EXPECT_EQ(7, time->cursorPosition());
    time->moveCursorRight();
    EXPECT_EQ(7, time->cursorPosition()) << "the end of a last field that is not full keeps the cursor";
    // Positions 2 and 3 lie on either side of the first colon, so one move crosses it.
    time->setCursorPosition(3);
    time->moveCursorLeft();
    EXPECT_EQ(2, time->cursorPosition()) << "the start of the minutes goes to the end of the hours";
    time->moveCursorRight();
    EXPECT_EQ(3, time->cursorPosition());
    // The text "12:34:5" ends at 7. The refused position must leave the cursor where it was, not
    // pull it to the end.
    time->setCursorPosition(9);
    EXPECT_EQ(3, time->cursorPosition()) << "beyond the end: ignored";
    time->setCursorPosition(0);
    time->moveCursorLeft();
    time->backspace();
    EXPECT_EQ(0, time->cursorPosition());
    EXPECT_EQ("12:34:5", time->text().toStdString());

    // A character outside Latin-1 is no key.
    time->setCursorPosition(7);
    time->insertSymbol(QChar(0x20AC));
    EXPECT_EQ("12:34:5", time->text().toStdString());
    time->insertSymbol('9');
    EXPECT_EQ("12:34:59", time->text().toStdString());

    time->setFocus();
    // Six digits take six erases, as crossing a colon costs none; the last two find nothing and
    // must do no harm. The colons remain, so isEmpty() has to judge by the fields and not by the
    // text.
    for (int i = 0; i < 8; ++i)
        time->backspace();
    EXPECT_EQ("::", time->text().toStdString());
    EXPECT_TRUE(time->isEmpty());
    time->inputKey('1');
    EXPECT_EQ("1::", time->text().toStdString());
    EXPECT_FALSE(time->isEmpty());
    // Just the hour is out of range, but the time is judged as a whole and its three fields are
    // marked together.
    time->setText("25:00:00");
    EXPECT_FALSE(time->isValid());
    EXPECT_TRUE(hasBorder(time->field(0)) && hasBorder(time->field(1)) && hasBorder(time->field(2)));
    time->hide();
    time->show();
    EXPECT_EQ("09:05:07", time->text().toStdString()) << "showing replaces the entry by now";
    EXPECT_TRUE(time->isValid());
    Clock::setTestTime(QDateTime());
}

TEST_F(UiInputLinesTest, DatesAndTheHourMode)
{
    Clock::setTestTime(QDateTime(QDate(2024, 5, 6), QTime(13, 0, 0)));
    auto *date = place(new DateEditWidget);
    EXPECT_EQ(BaseInputWidget::Date, date->inputType());
    EXPECT_EQ("06.05.2024", date->text().toStdString());
    // 29 February exists in 2024 but not in 2023, and April has 30 days. A year of two or three
    // digits is accepted, so that a year still being typed is not marked as wrong.
    const struct {
        const char *text;
        bool valid;
    } dates[] = {{"29.02.2023", false}, {"29.02.2024", true}, {"31.12.2024", true},
                 {"31.04.2024", false}, {"01.01.202", true},  {"1.1.24", true}};
    for (const auto &d : dates) {
        date->setText(d.text);
        EXPECT_EQ(d.valid, date->isValid()) << d.text;
        EXPECT_EQ(!d.valid, hasBorder(date->field(2))) << d.text;
    }
    date->setText("1.1.24");
    EXPECT_EQ("01.01.24", date->text().toStdString()) << "the year is taken as given";

    auto *time = place(new TimeEditWidget);
    time->setText("13:00:00");
    EXPECT_TRUE(time->isValid()) << "24 hours at the start";
    // The line subscribed through the queue when it was made: the write waits until it has.
    ui_test::LastSubscriber subscribed("config.System.Time.Common", "TimeFormat");
    ASSERT_TRUE(subscribed.attached());
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.System.Time.Common", "TimeFormat", "12"}}));
    // The new mode arrives through the event loop at some later moment, and a text is checked when
    // it is set. The text is therefore set again on each try until 13 is refused as an hour.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            time->setText("13:00:00");
            return !time->isValid();
        },
        5000));
    // An hour that fits both modes, which shows that the 12-hour pattern does not simply refuse
    // everything.
    time->setText("11:59:59");
    EXPECT_TRUE(time->isValid());
    date->setText("31.12.2024");
    EXPECT_TRUE(date->isValid()) << "the date keeps its pattern";
    // Checks the way back and also returns the saved setting to 24 hours, which the start of this
    // test relies on.
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.System.Time.Common", "TimeFormat", "24"}}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            time->setText("13:00:00");
            return time->isValid();
        },
        5000));
    Clock::setTestTime(QDateTime());
}

}  // namespace
