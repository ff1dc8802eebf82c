// The small widgets around the idle screen, under Xvfb for the keyboard grab: the search
// line over its result list (the focus moving between them), the full-display picture
// preview in the main window, and the outlined label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

#include "UiTestSupport.h"
#include "history/Clock.h"
#include "history/HistoryManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/PreviewImage.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/customwidgets/StrokeLabel.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Runs the small idle-screen widgets in real windows and checks them through their own calls,
// simulated keys and rendered pixels. SetUp lays out the run root before a test body starts,
// because the preview test loads its pictures from there through rootPath(). The search widgets
// and the label are made as children of an 800 by 480 host, which is declared after the log
// capture and so is destroyed before it. The preview test uses a window of its own and follows the
// keyboard grab as it passes from the window to the preview and back.
class UiIdleWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        m_host.reset(new QWidget);
        m_host->resize(800, 480);
    }

    // Ids count from 1 while names and numbers count from 0: contacts(3) gives ids 1 to 3, "Name
    // 0" to "Name 2" and "100" to "102". Id 0 stays free, so the tests can read it as "no
    // contact".
    QList<Contact> contacts(int n)
    {
        QList<Contact> out;
        for (int i = 0; i < n; ++i)
            out.append(Contact(i + 1, QString("Name %1").arg(i), QString("10%1").arg(i), 0));
        return out;
    }
    static QString rowText(SearchWidget &w, int position) { return w.resultList()->row(position)->text(); }

    LogCapture m_log{"ui-idle-widgets.log"};
    std::unique_ptr<QWidget> m_host;
};

// Up and Down between the search line and the results, over an empty and a full result.
TEST_F(UiIdleWidgetsTest, SearchFocusMovesBetweenTheLineAndTheResults)
{
    auto *search = new PBSearchWidget(m_host.get());
    m_host->show();
    search->show();
    ASSERT_TRUE(search->isInputMode()) << "shown: the line has the focus";

    // No result: Down does nothing, Up only keeps the line.
    search->setContacts({});
    search->selectNext();
    EXPECT_TRUE(search->isInputMode());
    search->selectPrevious();
    EXPECT_TRUE(search->isInputMode());
    EXPECT_TRUE(search->currentContact().getName().isEmpty());
    EXPECT_EQ(0, search->currentContact().getId());

    search->setContacts(contacts(3));
    EXPECT_TRUE(search->isInputMode());
    EXPECT_EQ("Name 1", rowText(*search, 1).toStdString());

    // The steps form one walk, so their order matters: each starts from the index and focus the
    // one before it left. With three rows the index runs 2, 0, 0, 0, 1, 0. The third step leaves
    // the list but keeps index 0, and the fourth enters the list again at that same 0, so there
    // only isInputMode() tells the two states apart.
    const struct {
        const char *step;
        bool up;
        int index;
        bool inputMode;
    } steps[] = {
        {"Up from the line selects the last", true, 2, false},
        {"Down from the last wraps to the first", false, 0, false},
        {"Up from the first returns to the line", true, 0, true},
        {"Down from the line selects the first", false, 0, false},
        {"Down moves on", false, 1, false},
        {"Up moves back", true, 0, false},
    };
    for (const auto &s : steps) {
        s.up ? search->selectPrevious() : search->selectNext();
        EXPECT_EQ(s.index, search->resultList()->currentIndex()) << s.step;
        EXPECT_EQ(s.inputMode, search->isInputMode()) << s.step;
    }
    search->selectNext();
    EXPECT_EQ("Name 1", search->currentContact().getName().toStdString());

    // The same list again is not copied but refilled, and the line has the focus again.
    const QList<Contact> &held = search->contacts();
    // The widget is fed what its own contacts() returned. Three rows afterwards show that the
    // refill did not empty the list before reading it, and the index has gone from 1 back to 0.
    search->setContacts(held);
    EXPECT_TRUE(search->isInputMode());
    EXPECT_EQ(0, search->resultList()->currentIndex());
    EXPECT_EQ(3, search->resultList()->count());

    // Typing is the line's; hiding empties it.
    search->inputKey('2');
    EXPECT_TRUE(search->isInputMode());
    EXPECT_FALSE(search->text().isEmpty());
    search->hide();
    EXPECT_TRUE(search->text().isEmpty());

    // Set before the list is filled, so that the new rows are built with it: name, slash and
    // number, where the earlier rows showed the bare name.
    search->setLDAPTextBuilder();
    search->show();
    search->setContacts(contacts(2));
    EXPECT_EQ("Name 0/100", rowText(*search, 0).toStdString());
}

TEST_F(UiIdleWidgetsTest, HistoryResultsShowNameNumberAndTime)
{
    // A fixed now puts the calls at 13:30 the same day and on 18 February. The expected times come
    // from formatTime() itself, so the test does not depend on the form they take. The second call
    // has no name, and its row must show the number without the " / ".
    const QDateTime now(QDate(2026, 3, 10), QTime(14, 30));
    Clock::setTestTime(now);
    auto *search = new HistorySearchWidget(m_host.get());
    m_host->show();
    search->show();
    search->setCalls({HistoryCall(7, "Ann", "201", now.addSecs(-3600), 1, 0, QString(), 0, QTime(0, 1)),
                      HistoryCall(8, QString(), "202", now.addDays(-20), 1, 0, QString(), 0, QTime(0, 2))});
    FieldButton *first = search->resultList()->row(0);
    FieldButton *second = search->resultList()->row(1);
    EXPECT_EQ("Ann / 201", first->text().toStdString());
    EXPECT_EQ("202", second->text().toStdString());
    ASSERT_TRUE(first->rightLabel());
    EXPECT_EQ("historyDateTime", first->rightLabel()->objectName().toStdString());
    EXPECT_EQ(HistoryManager::instance().formatTime(now.addSecs(-3600)), first->rightLabel()->text());
    EXPECT_EQ(HistoryManager::instance().formatTime(now.addDays(-20)), second->rightLabel()->text());
    search->selectNext();
    EXPECT_EQ(7, search->currentCall().getId());

    search->setCalls({});
    const HistoryCall none = search->currentCall();
    EXPECT_EQ(0, none.getId());
    EXPECT_TRUE(none.getName().isEmpty() && none.getNumber().isEmpty());
    EXPECT_FALSE(none.getTimeCreate().isValid());
    EXPECT_FALSE(none.getDuration().isValid()) << "no duration";
    // The test time is set through a static call and would outlast this test, so an invalid time
    // replaces it.
    Clock::setTestTime(QDateTime());
}

// Any key closes the preview and goes no further; the window has the keyboard again.
TEST_F(UiIdleWidgetsTest, PreviewTakesEveryKeyAndDrawsTheGivenPicture)
{
    MenuWindow window(nullptr);
    window.show();
    // A window must be on the screen before it can grab the keyboard, hence the wait ahead of the
    // grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.grabKeyboard();
    auto *preview = new PreviewImage(&window);
    EXPECT_EQ(window.size(), preview->size());
    EXPECT_TRUE(preview->isHidden());

    // One preview serves both rounds, so the second also proves that a new path replaces the old
    // picture and that the grab can be taken again after a close.
    for (const char *picture : {"/var/images/darkScreen.png", "/var/images/lightScreen.png"}) {
        preview->setImagePath(QString::fromStdString(rootPath(picture)));
        preview->show();
        ASSERT_EQ(preview, QWidget::keyboardGrabber());
        const QImage shot = preview->grab().toImage();
        // scaled() ignores the aspect ratio by default, so the expected picture fills the window
        // just as the preview should.
        const QImage expected = QImage(QString::fromStdString(rootPath(picture))).scaled(window.size());
        EXPECT_EQ(expected.pixelColor(400, 240), shot.pixelColor(400, 240)) << picture;
        saveScreenshot(&window, "ui", "preview-image");
        // Empties the log, so that the search below sees just what this key press wrote.
        m_log.take();
        // The key is sent to the window, not to the preview: it gets there through the keyboard
        // grab, as a real key would.
        QTest::keyClick(window.windowHandle(), Qt::Key_5);
        EXPECT_TRUE(preview->isHidden()) << picture;
        EXPECT_EQ(&window, QWidget::keyboardGrabber());
        EXPECT_EQ(std::string::npos, m_log.take().find("Key Press")) << "the key went no further";
    }
    // Gone while shown: the window keeps the keyboard.
    preview->show();
    delete preview;
    EXPECT_EQ(&window, QWidget::keyboardGrabber());
}

TEST_F(UiIdleWidgetsTest, OutlinedLabelFitsItsTextAndKeepsItsColours)
{
    StrokeLabel label(m_host.get());
    QFont font;
    font.setPixelSize(30);
    label.setFont(font);
    label.setText("12:00");
    label.setPenColor("black");
    label.setBrushColor("white");
    m_host->show();
    label.show();
    // grab() paints the label at once, without waiting for the event loop, so the width can be
    // read right after it.
    label.grab();
    const int narrow = label.width();
    EXPECT_EQ(QFontMetrics(font).horizontalAdvance("12:00"), narrow);
    label.setText("12:00:00 PM");
    label.grab();
    EXPECT_GT(label.width(), narrow) << "longer text, wider label";

    // The theme's colours come through the properties; an equal colour schedules nothing.
    label.setStyleSheet("StrokeLabel { qproperty-PenColor: \"red\"; qproperty-BrushColor: \"yellow\"; }");
    label.ensurePolished();
    EXPECT_EQ("red", label.penColor().toStdString());
    EXPECT_EQ("yellow", label.brushColor().toStdString());
    // Lets the repaints caused by the changes above run out before counting starts; otherwise they
    // would be taken for the effect of the equal colour.
    QApplication::processEvents();
    int paints = 0;
    // Counts paint events from outside the label. Returning false passes them on, so the label
    // still paints as usual.
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    label.installEventFilter(&counter);
    label.setPenColor("red");
    QApplication::processEvents();
    EXPECT_EQ(0, paints) << "same colour, no repaint";
    label.setPenColor("blue");
    // The window system schedules the repaint on its own timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 5000));
}

}  // namespace
