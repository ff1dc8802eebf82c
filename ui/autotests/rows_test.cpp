// List rows, the scrolling label and the call screens' line, counter and state widgets in
// this process, offscreen: what they show for each form of their input, the scrolling
// cycle tick by tick, and pixels where the look is the point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <memory>

#include "UiTestSupport.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "testing/LogCapture.h"

using phone_test::LogCapture;

namespace {

// The leftmost and rightmost columns of the label's grab that hold dark text pixels.
std::pair<int, int> inkColumns(QWidget *label)
{
    // Scans column by column and returns {-1, -1} when no pixel is darker than mid-grey. It needs
    // dark text on a light ground, which blackLabel provides.
    const QImage image = label->grab().toImage();
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                // The first column with ink fixes the left edge, while each later one moves the
                // right edge along. One dark pixel settles a column, hence the break.
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}

std::unique_ptr<ScrollLabel> blackLabel(const QString &text, int width)
{
    // The label is returned hidden and with scrolling untouched, because the tests check what the
    // order of startScroll, resizing and show does.
    std::unique_ptr<ScrollLabel> label(new ScrollLabel);
    label->setStyleSheet("background: white; color: black;");
    label->setFixedSize(width, 40);
    label->setText(text);
    return label;
}

// Calls timerAction by hand and runs no event loop in between, so the label's real timer cannot
// add ticks and the offsets come out exact.
TEST(UiScrollLabelTest, ScrollsOnlyAWideTextWhileEnabled)
{
    // A text that fits never scrolls, even with scrolling on.
    auto fits = blackLabel("short", 300);
    fits->startScroll();
    fits->show();
    EXPECT_FALSE(fits->scrollNeeded());
    EXPECT_FALSE(fits->timerActive());

    // Narrowed below its text, it scrolls from the next show on.
    const QString longText = "A name much too long for its narrow label";
    auto label = blackLabel(longText, 400);
    label->startScroll();
    label->show();
    // Text width depends on the font, so this makes sure that the text really overflows the 120 px
    // set next.
    ASSERT_GT(label->sizeHint().width(), 120);
    // Resizing makes scrolling needed but does not start the timer; the hide and show below do
    // that.
    label->setFixedSize(120, 40);
    EXPECT_TRUE(label->scrollNeeded());
    EXPECT_FALSE(label->timerActive()) << "not before the next show";
    label->hide();
    label->show();
    EXPECT_TRUE(label->timerActive());

    // The cycle tick by tick: a start pause, 2 px a tick, then a pause at the end.
    label->timerAction();
    // Length of the start pause in ticks: a pause of 1000 ms at 50 ms a tick would give 20.
    // Together with the call above, the loop makes pauseTicks + 1 calls that leave the offset at
    // 0.
    const int pauseTicks = ScrollLabel::kStartPauseMs / ScrollLabel::kTickMs;
    for (int i = 0; i < pauseTicks; ++i)
        label->timerAction();
    EXPECT_EQ(0, label->scrollOffset()) << "still in the start pause";
    label->timerAction();
    label->timerAction();
    EXPECT_EQ(4, label->scrollOffset());
    // Holds 4, from two ticks of 2 px. Setting the same text keeps it at 4 and the next tick makes
    // it 6, so the cycle goes on without a second pause.
    const int moved = label->scrollOffset();

    label->setText(longText);
    EXPECT_EQ(moved, label->scrollOffset()) << "the same text does not restart the cycle";
    label->timerAction();
    EXPECT_EQ(moved + 2, label->scrollOffset());
    label->setText(longText + " and more");
    EXPECT_EQ(0, label->scrollOffset()) << "a new text starts from its beginning";

    // Scrolling runs until the end is in view, then jumps back to the start.
    label->timerAction();
    for (int i = 0; i < pauseTicks; ++i)
        label->timerAction();
    int furthest = 0;
    // The offset is still 0 after the pause, so the first round is let in by ticks == 0. After
    // that the loop runs until the offset falls back to 0, which marks the end of one cycle.
    for (int ticks = 0; ticks == 0 || label->scrollOffset() > 0; ++ticks) {
        label->timerAction();
        furthest = std::max(furthest, label->scrollOffset());
        // Ends the test if the offset does not return to 0, instead of looping forever.
        ASSERT_LT(ticks, 2000);
    }
    // To show the end of a text, the offset must reach its width less the label's: 300 px of text
    // in 120 px needs at least 180. The size hint is that of the longer text set above.
    EXPECT_GE(furthest, label->sizeHint().width() - 120) << "the text's end came into view";

    label->stopScroll();
    EXPECT_FALSE(label->scrollEnabled());
    EXPECT_EQ(0, label->scrollOffset());
    label->hide();
    EXPECT_FALSE(label->timerActive());
}

TEST(UiScrollLabelTest, StoppedTextIsDrawnCentred)
{
    auto fits = blackLabel("Centre", 300);
    // Set on purpose to something other than centred, to show that the drawing ignores it.
    fits->setAlignment(Qt::AlignLeft);
    fits->show();
    const auto ink = inkColumns(fits.get());
    // A grab without ink gives -1, and the margins compared below would then mean nothing.
    ASSERT_GE(ink.first, 0);
    // Compares the left margin with the right one. In a 300 px label the last column is 299, so
    // ink from 110 to 189 leaves 110 on both sides; the 3 px allow for glyph bearings and
    // rounding.
    EXPECT_NEAR(ink.first, 299 - ink.second, 3) << "the alignment setting plays no part";

    auto wide = blackLabel("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 120);
    // Goes through the scrolling state first, so the check covers a label that was stopped as well
    // as one that was not started.
    wide->startScroll();
    wide->stopScroll();
    wide->show();
    const auto cut = inkColumns(wide.get());
    // The columns run from 0 to 119, so ink within 2 px of both edges means the text overflows on
    // both sides. Text aligned to the left could reach both edges too, which is why the short text
    // above checks the centring.
    EXPECT_LE(cut.first, 2);
    EXPECT_GE(cut.second, 117) << "cut off at both ends";
}

// Draws its text as Qt's own centred single-line drawing does, over white: what a still
// scroll label must look like.
class DrawnText : public QWidget {
public:
    explicit DrawnText(const QString &text) : m_text(text) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(font());
        // Font and layout direction come from this widget, so the test has to copy both from the
        // label before grabbing.
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// The still text is drawn from a kept layout: pixel for pixel what Qt's drawing gives, for
// scripts, directions, spaces, breaks and a text cut at both ends, and again after the text
// and the font change.
TEST(UiScrollLabelTest, StillTextIsDrawnAsQtDrawsItCentred)
{
    // The Hebrew case mixes in digits and Latin letters, so the direction changes within one line.
    // The tab and line break check that single-line drawing treats them as Qt does.
    const struct {
        QString text;
        int width;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"Centre", 300, Qt::LeftToRight},
        {QString::fromUtf8("\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 \u0441\u0435\u0442\u0438"), 300, Qt::LeftToRight},
        {QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12 abc"), 300, Qt::RightToLeft},
        {"Trailing  ", 300, Qt::LeftToRight},
        {" Tab\tand\nbreak", 300, Qt::LeftToRight},
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 120, Qt::LeftToRight},
    };
    for (const auto &c : cases) {
        // Two fonts for each of the six texts give twelve comparisons, each with a fresh label.
        for (const char *sheet : {"font-size: 18px;", "font-size: 26px; font-weight: bold;"}) {
            auto label = blackLabel("first", c.width);
            label->setLayoutDirection(c.direction);
            // Replaces the sheet set by blackLabel, so the colours have to be repeated or the two
            // drawings would differ in more than the font.
            label->setStyleSheet(QString("background: white; color: black; ") + sheet);
            label->show();
            label->grab();  // the first text's layout is kept, then replaced
            label->setText(c.text);
            DrawnText expected(c.text);
            expected.setLayoutDirection(c.direction);
            // Read after the label was shown and grabbed, when the style sheet's font has been
            // applied to it.
            expected.setFont(label->font());
            expected.setFixedSize(label->size());
            // Both grabs are brought to one format, since images of different formats can compare
            // unequal even when they look the same.
            const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(expected.grab().toImage().convertToFormat(QImage::Format_RGB32), drawn)
                << c.text.toStdString() << " " << sheet;
        }
    }
}

// A label switched between its two kept looks wears, after every change, what a re-polish
// gives a twin beside it: for a rule that recolours, one that also changes the font, one that
// draws a background, and after the theme changes between two moves.
TEST(UiScrollLabelTest, SelectionLooksAsARepolishWould)
{
    // The rules match labels inside a widget named Fields whose selected property is true, so the
    // list below must carry that object name.
    const char *const sheets[] = {
        "QWidget#Fields QLabel { color: #202124; font-size: 22px; }\n"
        "QWidget#Fields QLabel[selected=\"true\"] { color: #ffffff; }\n",
        "QWidget#Fields QLabel { color: #202124; font-size: 22px; }\n"
        "QWidget#Fields QLabel[selected=\"true\"] { color: #ffffff; font-size: 30px; }\n",
        "QWidget#Fields QLabel { color: #202124; font-size: 22px; }\n"
        "QWidget#Fields QLabel[selected=\"true\"] { background-color: #3a6fd0; }\n",
    };
    const char themeChange[] = "QWidget#Fields QLabel { color: #101010; font-size: 22px; }\n"
                               "QWidget#Fields QLabel[selected=\"true\"] { color: #00ff00; }\n";
    for (const char *sheet : sheets) {
        SCOPED_TRACE(sheet);
        // Set on the application, so that label and twin take their look from the same sheet.
        qApp->setStyleSheet(sheet);
        QWidget list;
        list.setObjectName("Fields");
        QVBoxLayout layout(&list);
        auto *label = new ScrollLabel;
        auto *twin = new ScrollLabel;
        for (ScrollLabel *each : {label, twin}) {
            each->setText("Settings");
            each->setFixedSize(200, 40);
            // Adding the labels to the layout makes them children of the list, which deletes them.
            // The layout is declared after the list and so is destroyed before it.
            layout.addWidget(each);
        }
        list.show();
        QApplication::processEvents();
        // Even steps select and odd ones deselect. The theme changes at step 5, so steps 5 and 7
        // check its plain look and step 6 its selected one; a look kept from the old theme would
        // show there.
        for (int step = 0; step < 8; ++step) {
            SCOPED_TRACE(step);
            if (step == 5)
                qApp->setStyleSheet(themeChange);
            const bool selected = step % 2 == 0;
            // The label takes its own path for the switch, while the twin has the property set
            // through StyleManager and serves as the reference.
            label->setSelected(selected);
            StyleManager::setStyleProperty(twin, "selected", selected);
            // Lets posted style and layout events run before the two are compared.
            QApplication::processEvents();
            // Palette and font are compared apart from the pixels, so a failure tells which part
            // of the look went wrong.
            EXPECT_EQ(twin->palette(), label->palette());
            EXPECT_EQ(twin->font(), label->font());
            EXPECT_EQ(twin->grab().toImage(), label->grab().toImage());
        }
    }
    // The application outlives this test, so its sheet is cleared for the tests that follow.
    qApp->setStyleSheet(QString());
}

TEST(UiRowsTest, TextsAreShownAsGivenInEveryForm)
{
    // An ampersand marks a shortcut key in Qt button and label texts, so it is the character most
    // easily lost or doubled on the way to the screen and back.
    const std::string text = "Tom & Jerry";
    // This row refers to the string by pointer and reads it again later, so the string must
    // outlive the row.
    FieldButton fromPointer(&text, "v", nullptr);
    FieldButton fromStd(text);
    FieldButton fromQt(QString::fromStdString(text));
    FieldButton scrolled;
    scrolled.setScrollText(QString::fromStdString(text));
    for (FieldButton *row : {&fromPointer, &fromStd, &fromQt, &scrolled})
        EXPECT_EQ(text, row->text().toStdString()) << "one ampersand, as given";
    EXPECT_EQ("v", fromPointer.value().toStdString());
    EXPECT_EQ("fieldButtonTextMenu", fromStd.textLabel()->objectName().toStdString());

    // The cast picks the overload taking a pointer; a bare nullptr would not say which one is
    // meant.
    fromPointer.setText(static_cast<const std::string *>(nullptr));
    EXPECT_EQ(text, fromPointer.text().toStdString()) << "a null text changes nothing";
    // A text given by value replaces what is shown but not the pointer kept from the constructor,
    // which updateLanguage reads again.
    fromPointer.setText(std::string("other"));
    fromPointer.updateLanguage();
    EXPECT_EQ(text, fromPointer.text().toStdString()) << "the pointer is shown again";
}

TEST(UiRowsTest, ExtrasAreAddedOnce)
{
    LogCapture log("ui-rows.log");
    FieldButton row(std::string("Row"));
    // Without a right label the text is dropped, not kept for later: the label has to be added
    // first.
    row.setRightText("lost");
    EXPECT_EQ(nullptr, row.rightLabel()) << "no right label yet";
    row.addRightLabel("historyDateTime");
    row.addRightLabel("second");
    ASSERT_NE(nullptr, row.rightLabel());
    EXPECT_EQ("historyDateTime", row.rightLabel()->objectName().toStdString());
    // Counts both names together, so a second label would be noticed under either name.
    EXPECT_EQ(1, row.findChildren<QLabel *>("second").size() + row.findChildren<QLabel *>("historyDateTime").size());
    row.setRightText("12:30");
    EXPECT_EQ("12:30", row.rightLabel()->text().toStdString());

    EXPECT_FALSE(row.hasArrow());
    row.addArrowIcon();
    EXPECT_TRUE(row.hasArrow());
    EXPECT_NE(nullptr, row.findChild<QLabel *>("arrowIcon"));

    // The state and picture setters log and return when their icon has not been added, so callers
    // need not check first.
    row.setCheckIconState(2);
    EXPECT_NE(std::string::npos, log.take().find("Icon is null. Ignore"));
    row.setIcon("/var/images/wifi.svg", "#FF0000");
    EXPECT_NE(std::string::npos, log.take().find("Icon is null. Ignore"));

    row.addCheckIcon();
    row.addCheckIcon();
    row.addSignalIcon();
    row.addSignalIcon();
    // One line comes from the second addCheckIcon and one from the second addSignalIcon.
    EXPECT_EQ(2u, phone_test::countOf(log.take(), "Icon already exists. Ignore"));
    EXPECT_EQ(1, row.findChildren<CheckIcon *>().size());
    EXPECT_EQ(1, row.findChildren<QLabel *>("SignalLevelIcon").size());
}

// Counts the style re-evaluations a widget goes through.
class StyleChanges : public QObject {
public:
    // Sees the events sent to the widget from here on, so anything before its creation is not
    // counted.
    explicit StyleChanges(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish)
            count++;
        // Returning false passes the event on; the widget is watched without changing what it
        // does.
        return false;
    }
    int count = 0;
};

TEST(UiRowsTest, CheckIconSwitchesItsNameOncePerChange)
{
    QWidget window;
    // One colour for each object name, so the palette tells which rule was applied last. A changed
    // object name alone does not make Qt apply the sheet again.
    window.setStyleSheet("QPushButton#CheckIcon { color: green; } QPushButton#LoadingIcon { color: blue; }");
    new QVBoxLayout(&window);
    auto *row = new FieldButton(std::string("Row"));
    window.layout()->addWidget(row);
    row->addCheckIcon();
    window.show();
    CheckIcon *icon = row->checkIcon();
    EXPECT_TRUE(icon->isHidden());
    // Created after the window is shown, so the first polish does not count.
    StyleChanges changes(icon);

    row->setCheckIconState(1);
    EXPECT_EQ("LoadingIcon", icon->objectName().toStdString());
    EXPECT_FALSE(icon->isHidden());
    row->setCheckIconState(2);
    EXPECT_EQ("CheckIcon", icon->objectName().toStdString());
    // One change may raise more than one style event, so the count is kept and compared later
    // instead of being expected to be 1.
    const int once = changes.count;
    EXPECT_GT(once, 0);
    row->setCheckIconState(2);
    EXPECT_EQ(once, changes.count) << "an unchanged state is not re-polished";
    EXPECT_EQ(QColor("green"), icon->palette().color(QPalette::ButtonText)) << "the rule of the new name applies";
    row->setCheckIconState(0);
    EXPECT_TRUE(icon->isHidden());
}

TEST(UiRowsTest, SignalIconIsTheShippedSvgInTheGivenColour)
{
    // Lays out the files that the image path below is looked up in.
    ASSERT_TRUE(ui_test::layOutRunRoot());
    FieldButton row(std::string("Network"));
    row.addSignalIcon();
    row.setIcon("/var/images/wifi.svg", "#FF0000");
    const QPixmap *pixmap = row.signalIcon()->pixmap();
    ASSERT_NE(nullptr, pixmap);
    EXPECT_EQ(QSize(32, 32), pixmap->size());
    const QImage image = pixmap->toImage();
    int red = 0;
    // Counts exact matches, so the blended pixels at the edges of the drawing are left out. More
    // than 20 of the 1024 pixels must have the full colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixelColor(x, y) == QColor("#FF0000");
    EXPECT_GT(red, 20) << "drawn in the colour given";
}

TEST(UiRowsTest, CallLineAndCounter)
{
    // A call line starts hidden, and filling in its number or name does not show it; that takes
    // the show call further down.
    CallWidget line;
    EXPECT_TRUE(line.isHidden());
    EXPECT_EQ("CallWidget", line.objectName().toStdString());

    line.setNumber("");
    line.setName("");
    EXPECT_EQ("", line.name().toStdString());
    EXPECT_TRUE(line.numberLabel()->isHidden());

    line.setNumber("201");
    // The parentheses belong to the label's text alone; number() gives the bare digits back.
    EXPECT_EQ("(201)", line.numberLabel()->text().toStdString());
    EXPECT_EQ("201", line.number().toStdString());
    EXPECT_FALSE(line.numberLabel()->isHidden());
    // An empty name takes over the number already set, so the number has to be set before the
    // name. After this, name() is "201", number() is empty and the number's label is hidden, so
    // the number does not appear twice.
    line.setName("");
    EXPECT_EQ("201", line.name().toStdString()) << "the number becomes the name";
    EXPECT_TRUE(line.numberLabel()->isHidden());
    EXPECT_EQ("", line.number().toStdString());

    line.setNumber("202");
    line.setName("Alice");
    EXPECT_EQ("Alice", line.name().toStdString());
    EXPECT_EQ("202", line.number().toStdString());
    // Scrolling follows visibility: showing the line turns it on for its texts and hiding turns it
    // off.
    line.show();
    EXPECT_TRUE(line.nameLabel()->scrollEnabled()) << "shown, the texts scroll";
    line.hide();
    EXPECT_FALSE(line.nameLabel()->scrollEnabled());

    // The counter appears from a total of two calls on. The totals 1 and 0 hide it, and 2 of 3
    // reads "2/3".
    const struct {
        int current, total;
        bool shown;
        const char *text;
    } counts[] = {{1, 1, false, ""}, {1, 0, false, ""}, {2, 3, true, "2/3"}, {1, 2, true, "1/2"}};
    CWCallCounter counter;
    // Shown first, so the first case proves that setCount hides it. The third case then proves
    // that it comes back.
    counter.show();
    for (const auto &c : counts) {
        SCOPED_TRACE(c.text);
        counter.setCount(c.current, c.total);
        EXPECT_EQ(c.shown, !counter.isHidden());
        if (c.shown)
            EXPECT_EQ(c.text, counter.text().toStdString());
    }
}

TEST(UiCallStateTest, TimerCountsHoursBeyondADay)
{
    // Hours are neither padded nor wrapped at 24: 3599 seconds show as "0:59:59" and roll over to
    // "1:00:00", and 90000 seconds show as "25:00:00".
    const struct {
        qint64 seconds;
        const char *shown;
        const char *next;
    } cases[] = {{65, "0:01:05", "0:01:06"}, {59 * 60 + 59, "0:59:59", "1:00:00"}, {25 * 3600, "25:00:00", "25:00:01"}};
    for (const auto &c : cases) {
        CWTimerLabel timer;
        // The time counted so far is given as an offset from base(), not as the clock time at
        // which the call began. Setting it also starts the timer.
        timer.setStartTime(CWTimerLabel::base().addSecs(c.seconds));
        EXPECT_EQ(c.shown, timer.text().toStdString());
        EXPECT_TRUE(timer.timerActive());
        // Steps the display on by one second, from "0:01:05" to "0:01:06", without waiting for the
        // real timer.
        timer.showCurrentValue();
        EXPECT_EQ(c.next, timer.text().toStdString());
        timer.stopTimer();
        EXPECT_FALSE(timer.timerActive());
        EXPECT_EQ(c.next, timer.text().toStdString()) << "the text stays";
    }
}

TEST(UiCallStateTest, StateIconAnimationAndCounterHeader)
{
    CWMiddleAnsweredCall middle;
    EXPECT_EQ("iconActive", middle.icon()->objectName().toStdString());
    // State 0 is active and 2 is terminated; the other values tried, the negative one included,
    // give the hold icon. The active state comes last, so it has to be set back from another one.
    const struct {
        int state;
        const char *name;
    } states[] = {{1, "iconHold"}, {3, "iconHold"}, {-1, "iconHold"}, {2, "iconTerminated"}, {0, "iconActive"}};
    for (const auto &s : states) {
        middle.setState(s.state);
        EXPECT_EQ(s.name, middle.icon()->objectName().toStdString()) << s.state;
    }
    // A child of a hidden widget does not report isHidden by itself, so the check shows that
    // hiding the widget hides the icon explicitly.
    middle.hide();
    EXPECT_TRUE(middle.icon()->isHidden());
    middle.show();
    EXPECT_FALSE(middle.icon()->isHidden());

    CallAnimation arrows(3, 300, "IncommingCallArrowLeft");
    const QList<QSvgWidget *> frames = arrows.findChildren<QSvgWidget *>();
    ASSERT_EQ(3, frames.size());
    // The frames are named by the given prefix and a number from 1, which lets a style sheet or a
    // lookup address each one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QString("IncommingCallArrowLeft%1").arg(i + 1), frames[i]->objectName());
    EXPECT_EQ(300, arrows.interval());

    TopCallWidget header("Call");
    EXPECT_EQ("callScreenHeader", header.title()->objectName().toStdString());
    EXPECT_EQ("Call", header.title()->mainLabel()->text().toStdString());
    header.show();
    // The header passes both numbers to its counter, which keeps its own rule: hidden for a single
    // call, "1/2" for the first of two.
    header.setCallCounter(1, 1);
    EXPECT_TRUE(header.callCounter()->isHidden());
    header.setCallCounter(1, 2);
    EXPECT_FALSE(header.callCounter()->isHidden());
    EXPECT_EQ("1/2", header.callCounter()->text().toStdString());
}

}  // namespace
