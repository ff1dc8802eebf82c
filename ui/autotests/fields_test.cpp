// The paged field lists and the dynamic list in this process, offscreen: selection, paging
// and wrap-around as tables of cases, the rows they show and focus, and the label list's
// rows shown as text whatever the values hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "UiTestSupport.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "testing/LogCapture.h"

using phone_test::LogCapture;

namespace {

// A window holding the list under test, active so that focus is real.
class Host {
public:
    // The layout is handed its window as parent, so it belongs to the window, and put() can reach
    // it later through m_window->layout().
    Host()
    {
        m_window.reset(new QWidget);
        m_window->resize(600, 320);
        new QVBoxLayout(m_window.get());
    }
    void put(QWidget *list)
    {
        // Adding the list to the layout makes it a child of the window. The tests create lists
        // with plain new and never delete them, because they go with the window when the Host
        // ends.
        m_window->layout()->addWidget(list);
        m_window->show();
        // QApplication::focusWidget() reports a widget of the active window, so without this step
        // the focus checks would have nothing to compare with.
        QApplication::setActiveWindow(m_window.get());
    }

private:
    std::unique_ptr<QWidget> m_window;
};

// Builds a list whose rows are labelled "Row 0", "Row 1" and so on, with the index in decimal as
// value, so that a test can address row 1 by the value "1". The list has no parent yet: the caller
// passes it to a Host, which takes it over.
ButtonFieldsWidget *buttonList(int rows, const std::set<int> &disabled)
{
    auto *list = new ButtonFieldsWidget(rows);
    for (int i = 0; i < rows; ++i) {
        auto *row = new FieldButton(QString("Row %1").arg(i));
        row->setValue(std::to_string(i));
        // The state is set before the row is added, so the list meets a disabled row as disabled
        // from the start.
        row->setEnabled(!disabled.count(i));
        list->addWidget(row);
    }
    return list;
}

// Gives the indexes of the rows that make up the page, in ascending order. It asks isHidden() and
// not isVisible(), because the latter also depends on whether the parents are shown.
std::vector<int> visibleRows(const Fields &list)
{
    std::vector<int> out;
    for (int i = 0; i < list.count(); ++i)
        if (!list.field(i)->isHidden())
            out.push_back(i);
    return out;
}

// Both ends are included: range(4, 8) is 4, 5, 6, 7, 8. A last below first gives an empty vector.
std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

TEST(UiFieldsTest, SelectionPagesAndWrapsOverEnabledRows)
{
    // The expected pages follow one rule: the first row is the current one minus 2, held between 0
    // and the row count minus 5. For 10 rows, index 6 gives 4 to 8, index 9 would give 7 but is
    // held at 5, and index 1 is held at 0.
    const struct {
        const char *what;
        int rows;
        std::set<int> disabled;
        std::function<void(ButtonFieldsWidget &)> operation;
        int current;
        std::vector<int> visible;
    } cases[] = {
        {"shown at the start", 5, {}, [](ButtonFieldsWidget &) {}, 0, range(0, 4)},
        {"select 6 of 10", 10, {}, [](ButtonFieldsWidget &l) { l.selectField(6); }, 6, range(4, 8)},
        {"select 9 of 10", 10, {}, [](ButtonFieldsWidget &l) { l.selectField(9); }, 9, range(5, 9)},
        {"select 1 of 10", 10, {},
         [](ButtonFieldsWidget &l) {
             // Going to the end first moves the page to 5 to 9, so the second call has to scroll
             // back. From a fresh list the page would be at 0 to 4 anyway.
             l.selectField(9);
             l.selectField(1);
         },
         1, range(0, 4)},
        {"next on the last row", 10, {0},
         [](ButtonFieldsWidget &l) {
             // Wrapping from row 9 leads to row 0, which is disabled, so the selection goes on to
             // row 1.
             l.selectField(9);
             l.selectNextField();
         },
         1, range(0, 4)},
        {"previous on the first enabled", 10, {0, 9},
         [](ButtonFieldsWidget &l) {
             // Going back from row 1 passes the disabled row 0, wraps, passes the disabled row 9
             // and stops at 8. The page is held at 5 to 9.
             l.selectField(1);
             l.selectPreviousField();
         },
         8, range(5, 9)},
        {"next skips disabled rows", 10, {2, 3},
         [](ButtonFieldsWidget &l) {
             // Rows 2 and 3 are passed over but still take up room: with row 4 current the page
             // starts at 2 and shows both of them greyed.
             l.selectField(1);
             l.selectNextField();
         },
         4, range(2, 6)},
        {"previous skips disabled rows", 10, {2, 3},
         [](ButtonFieldsWidget &l) {
             l.selectField(4);
             l.selectPreviousField();
         },
         1, range(0, 4)},
        {"all disabled: the first row", 4, {0, 1, 2, 3}, [](ButtonFieldsWidget &l) { l.selectFirstField(); }, 0, range(0, 3)},
        {"shown on a disabled row: the first enabled", 6, {0, 3},
         [](ButtonFieldsWidget &l) {
             // The index is set while the list is hidden, so it is the showing that has to settle
             // it. Row 3 is disabled and the selection falls to the first enabled row of the whole
             // list, 1, not to the next one after it, 4.
             l.hide();
             l.setCurrentIndex(3);
             l.show();
         },
         1, range(0, 4)},
        {"an index beyond the rows is limited when shown", 6, {},
         [](ButtonFieldsWidget &l) {
             // With 6 rows the last index is 5, so 40 ends there, and the page starts at 6 - 5 =
             // 1.
             l.hide();
             l.setCurrentIndex(40);
             l.show();
         },
         5, range(1, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new window and list for each case, so no page or selection carries over from the case
        // before.
        Host host;
        ButtonFieldsWidget *list = buttonList(c.rows, c.disabled);
        host.put(list);
        list->show();
        c.operation(*list);
        EXPECT_EQ(c.current, list->currentIndex());
        EXPECT_EQ(c.visible, visibleRows(*list));
        // A disabled widget cannot take the focus, so the check is left out when the expected row
        // is disabled, as in the case where all rows are.
        if (!c.disabled.count(c.current))
            EXPECT_EQ(list->field(c.current), QApplication::focusWidget()) << "the selected row has the focus";
        for (int i : c.disabled)
            EXPECT_EQ("color: #A3A3A3", list->field(i)->styleSheet().toStdString()) << "row " << i << " greyed";
    }
}

// Counts the events of one kind each row gets.
class RowEvents : public QObject {
public:
    // Counting starts with construction and covers the rows the list has at that moment. Create it
    // directly before the move to be measured; when it goes out of scope, Qt drops it as a filter,
    // which is why the tests keep it in a block of its own.
    RowEvents(const Fields &list, std::set<QEvent::Type> types) : m_types(std::move(types))
    {
        for (int i = 0; i < list.count(); ++i)
            list.field(i)->installEventFilter(this);
    }
    // Looks the row up without adding an entry, so a row that got none of the events counts as 0.
    int of(const QWidget *row) const { return m_counts.count(row) ? m_counts.at(row) : 0; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (m_types.count(event->type()))
            ++m_counts[object];
        // Returning false lets the event go on to the row, so that counting does not change how
        // the list behaves.
        return false;
    }

private:
    std::set<QEvent::Type> m_types;
    // Keyed by the address alone; the objects are not accessed through it.
    std::map<const QObject *, int> m_counts;
};

// A move costs only the rows it changes: a row that stays on the page is neither hidden and
// shown again nor restyled (each restyle of a row lays out and re-reads the theme's images);
// a row that changes its enabled state still changes its look when shown.
TEST(UiFieldsTest, AMoveLeavesTheRowsItDoesNotChangeAlone)
{
    Host host;
    ButtonFieldsWidget *list = buttonList(10, {});
    host.put(list);
    list->show();
    list->selectField(1);
    {
        // Moving from row 1 to row 2 keeps the page at 0 to 4. Rows 1 and 2 swap the selection and
        // may be restyled, so the loop below leaves them out and checks 0, 3 and 4.
        RowEvents events(*list, {QEvent::Hide, QEvent::Show, QEvent::StyleChange});
        list->selectNextField();
        ASSERT_EQ(2, list->currentIndex());
        for (int i : {0, 3, 4})
            EXPECT_EQ(0, events.of(list->field(i))) << "row " << i;
    }
    {
        // Down to a row that scrolls the page: one row leaves, one comes, the rest stay.
        list->selectField(4);
        // By the page rule of the table above, row 4 shows 2 to 6 and row 5 shows 3 to 7: row 2
        // leaves and row 7 comes.
        const std::vector<int> before = visibleRows(*list);
        RowEvents events(*list, {QEvent::Hide, QEvent::Show});
        list->selectNextField();
        const std::vector<int> after = visibleRows(*list);
        // If the page did not move, the loop would expect no events at all and would no longer
        // test scrolling.
        ASSERT_NE(before, after);
        for (int i = 0; i < list->count(); ++i) {
            const bool was = std::count(before.begin(), before.end(), i) > 0;
            const bool is = std::count(after.begin(), after.end(), i) > 0;
            // A row that joins or leaves the page gets exactly one event, its Show or its Hide.
            // Two would mean it was hidden and shown again on the way.
            EXPECT_EQ(was == is ? 0 : 1, events.of(list->field(i))) << "row " << i;
        }
    }
    {
        // A page fitted to the list's height holds more rows than the least page: those past
        // the least page stay too.
        list->selectField(0);
        list->setFitToHeight(true);
        // The Host's window must be tall enough for more rows than kShownRows, otherwise the check
        // would say nothing about the rows past that number.
        ASSERT_GT(list->shownRows(), int(Fields::kShownRows));
        RowEvents events(*list, {QEvent::Hide, QEvent::Show});
        // One step down and one back end on row 0, so a rebuilt page would show up only in the
        // counts, not in the final state.
        list->selectNextField();
        list->selectPreviousField();
        for (int i = 0; i < list->shownRows(); ++i)
            EXPECT_EQ(0, events.of(list->field(i))) << "row " << i;
    }
    // The row is disabled directly, not through the list. Selecting 9 moves the page to 5 to 9 and
    // takes row 3 off it; selecting 0 shows it again, and its look must then match its state.
    list->field(3)->setEnabled(false);
    list->selectField(9);
    list->selectField(0);
    EXPECT_EQ("color: #A3A3A3", list->field(3)->styleSheet().toStdString());
    // The same way back: once enabled and shown again, the row must have lost the grey style
    // completely.
    list->field(3)->setEnabled(true);
    list->selectField(9);
    list->selectField(0);
    EXPECT_EQ("", list->field(3)->styleSheet().toStdString());
}

TEST(UiFieldsTest, ScrollBarFollowsTheRowCount)
{
    // The maximum is the largest first row, the row count minus a page of 5: 8 rows give 3, 10
    // give 5. Up to 5 rows fit on one page, so there the maximum is 0 and the bar is hidden.
    const struct {
        int rows;
        bool shown;
        int maximum;
    } cases[] = {{3, false, 0}, {5, false, 0}, {8, true, 3}, {10, true, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        Host host;
        ButtonFieldsWidget *list = buttonList(c.rows, {});
        host.put(list);
        list->show();
        EXPECT_EQ(c.shown, list->scrollBar()->isVisible());
        EXPECT_EQ(c.maximum, list->scrollMaximum());
        if (c.shown) {
            EXPECT_EQ(0, list->scrollBar()->minimum());
            EXPECT_EQ(c.maximum, list->scrollBar()->maximum());
            // Selecting the last row puts the page at its end, so the bar must stand at its
            // maximum.
            list->selectField(c.rows - 1);
            EXPECT_EQ(c.maximum, list->scrollBar()->value());
        }
        list->hide();
        EXPECT_FALSE(list->scrollBar()->isVisible());
    }
    // The owner's new count moves the range and keeps the first row within it.
    Host host;
    ButtonFieldsWidget *list = buttonList(10, {});
    host.put(list);
    list->show();
    list->selectField(9);
    ASSERT_EQ(5, list->firstVisibleRow());
    // The first row was 5, but 7 rows allow at most 7 - 5 = 2, so it is pulled back to 2. The test
    // passes just the new number and removes no row itself.
    list->updateCount(7);
    EXPECT_EQ(2, list->scrollMaximum());
    EXPECT_EQ(2, list->firstVisibleRow());
    EXPECT_EQ(2, list->scrollBar()->maximum());
}

TEST(UiFieldsTest, RowsByIndexAndValue)
{
    LogCapture log("ui-fields.log");
    Host host;
    ButtonFieldsWidget *list = buttonList(3, {});
    host.put(list);
    list->show();
    // An index outside the rows gives null and a log line, so callers have to check the result.
    EXPECT_EQ(nullptr, list->field(7));
    EXPECT_NE(std::string::npos, log.take().find("Element not found: 7"));
    EXPECT_EQ(list->field(2), list->fieldButton(2));

    // A value that no row holds must change nothing, neither the state nor the style of a row.
    list->setFieldEnabled("none", false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list->field(i)->isEnabled());
        EXPECT_TRUE(list->field(i)->styleSheet().isEmpty());
    }
    // Rows are found by value, not by index; buttonList() gave row 1 the value "1".
    list->setFieldEnabled("1", false);
    EXPECT_FALSE(list->field(1)->isEnabled());
    EXPECT_EQ("color: #A3A3A3", list->field(1)->styleSheet().toStdString());
    list->selectNextField();
    EXPECT_EQ(2, list->currentIndex()) << "the greyed row is passed over";

    // The rows' actions: an arrow row opens, a plain row only on OK.
    int clicks = 0;
    QObject::connect(list->fieldButton(2), &QPushButton::clicked, [&] { clicks++; });
    list->clickCurrentArrowField();
    EXPECT_EQ(0, clicks) << "no arrow";
    list->fieldButton(2)->addArrowIcon();
    list->clickCurrentArrowField();
    // OK also presses a row with an arrow. Together with the arrow press before it, that makes the
    // two clicks expected below.
    list->clickCurrentField();
    EXPECT_EQ(2, clicks);

    std::vector<QObject *> seen;
    list->forEachField([&](QObject *row) { seen.push_back(row); });
    EXPECT_EQ(3u, seen.size());
    list->forEachField({});
    EXPECT_NE(std::string::npos, log.take().find("forEachField(): no action")) << "an empty action is refused, not thrown";

    // Removed rows leave the layout at once and are deleted later.
    QPointer<QWidget> first = list->field(0);
    list->removeField(0);
    // Two rows are left at this point, so index 5 matches none and the count stays 2.
    list->removeField(5);
    EXPECT_EQ(2, list->count());
    // No event loop runs here, so the deferred deletions have to be delivered by hand. The
    // QPointer turns null once the row is really destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

// Values come from phonebooks and other programs: shown as text, never as markup.
TEST(UiFieldsTest, LabelRowsShowNamesAndValuesAsText)
{
    Host host;
    auto *list = new LabelFieldsWidget(3);
    host.put(list);
    const std::string name = "Name & <i>co</i>";
    const struct {
        // A null name means a row without one: the value stands alone, with no ": " in front.
        const std::string *name;
        QString value;
        const char *plain;
    } rows[] = {
        {&name, "<b>x</b>", "Name & <i>co</i>: <b>x</b>"},
        {nullptr, "<img src=x>", "<img src=x>"},
    };
    int index = 0;
    for (const auto &r : rows) {
        QLabel *label = list->insertLabel(index++, r.name, r.value);
        QTextDocument shown;
        // Reading the label's text back as HTML gives what a user would see. If the value were not
        // escaped, "<b>x</b>" would come out as "x" and the comparison would fail.
        shown.setHtml(label->text());
        EXPECT_EQ(r.plain, shown.toPlainText().toStdString());
        EXPECT_EQ(Qt::RichText, label->textFormat());
    }
    EXPECT_EQ(1, list->scrollBar()->maximum());
    list->clear();
    EXPECT_EQ(0, list->count());
}

// The dynamic list: its highlighted row is the one whose text scrolls (the active style).
int highlighted(const DynamicFields &list)
{
    // The result is a row position from 0 to kRows - 1, not a data index, and -1 if no row is
    // highlighted. The loop does not stop at the first hit, so a second highlighted row is
    // reported as a failure.
    int found = -1;
    for (int p = 0; p < DynamicFields::kRows; ++p)
        if (list.row(p)->textLabel()->scrollEnabled()) {
            EXPECT_EQ(-1, found) << "one highlighted row";
            found = p;
        }
    return found;
}

// Hidden rows are left out, so comparing the result checks the texts and the number of rows shown
// in one go.
std::vector<QString> shownTexts(const DynamicFields &list)
{
    std::vector<QString> out;
    for (int p = 0; p < DynamicFields::kRows; ++p)
        if (!list.row(p)->isHidden())
            out.push_back(list.row(p)->text());
    return out;
}

// The texts the list writes by itself, before a test sets a builder. Both ends are included:
// texts(0, 2) is Text0, Text1, Text2.
std::vector<QString> texts(int first, int last)
{
    std::vector<QString> out;
    for (int i = first; i <= last; ++i)
        out.push_back(QString("Text%1").arg(i));
    return out;
}

TEST(UiDynamicFieldsTest, HighlightStaysInTheMiddleWhileTheDataScrolls)
{
    Host host;
    auto *list = new DynamicFields;
    host.put(list);
    list->updateData(10);
    list->show();
    // With 10 entries on 5 rows, the first entry shown is the index minus 2, held between 0 and 5,
    // and the highlighted row is the index minus that. Index 4 gives first 2 and row 2; index 8
    // gives first 5 and row 3.
    const int rows[] = {0, 1, 2, 2, 2, 2, 2, 2, 3, 4};
    const int firsts[] = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        list->setCurrentIndex(i);
        EXPECT_EQ(i, list->currentIndex());
        EXPECT_EQ(rows[i], highlighted(*list));
        EXPECT_EQ(firsts[i], list->firstVisibleIndex());
        EXPECT_EQ(texts(firsts[i], firsts[i] + 4), shownTexts(*list));
        EXPECT_EQ(QString("Text%1").arg(i), list->row(rows[i])->text());
        EXPECT_EQ(list->row(rows[i]), QApplication::focusWidget());
    }
    EXPECT_TRUE(list->scrollBar()->isVisible());

    list->setCurrentIndex(0);
    // Wrapping to entry 9 puts the first entry at 5, so the highlight lands on row 9 - 5 = 4.
    list->selectPrevious();
    EXPECT_EQ(9, list->currentIndex()) << "previous from the first wraps to the last";
    EXPECT_EQ(4, highlighted(*list));
    EXPECT_EQ(texts(5, 9), shownTexts(*list));
    list->selectNext();
    EXPECT_EQ(0, list->currentIndex());
    EXPECT_EQ(0, highlighted(*list));

    // A jump into the middle from near an end takes the highlight along.
    list->setCurrentIndex(0);
    // Entry 5 puts the first entry at 3, so the highlight has to move from row 0 to row 2 while
    // the texts change too.
    list->setCurrentIndex(5);
    EXPECT_EQ(2, highlighted(*list));
    EXPECT_EQ(list->row(2), QApplication::focusWidget());
    EXPECT_EQ("Text5", list->row(2)->text().toStdString());

    list->setCurrentIndex(25);
    EXPECT_EQ(9, list->currentIndex()) << "limited to the last entry";
    list->setCurrentIndex(-1);
    EXPECT_EQ(9, list->currentIndex()) << "a negative index changes nothing";

    list->hide();
    EXPECT_EQ(0, list->currentIndex()) << "hiding forgets the position";
    EXPECT_TRUE(shownTexts(*list).empty());
    EXPECT_FALSE(list->scrollBar()->isVisible());
    // The number of entries survives the hiding: the first five texts are back without another
    // updateData().
    list->show();
    EXPECT_EQ(0, highlighted(*list));
    EXPECT_EQ(texts(0, 4), shownTexts(*list));
}

TEST(UiDynamicFieldsTest, ShortListsAndTheirLimits)
{
    LogCapture log("ui-dynamic-fields.log");
    Host host;
    auto *list = new DynamicFields;
    host.put(list);

    // No updateData() has run yet, so there is no entry to select. The index still reads 0, so a
    // caller cannot tell an empty list by it.
    list->setCurrentIndex(3);
    EXPECT_EQ(0, list->currentIndex()) << "an empty list selects nothing";
    EXPECT_EQ(std::string::npos, log.take().find("Set current data index")) << "nothing selected on an empty list";

    list->updateData(3);
    list->show();
    EXPECT_EQ(texts(0, 2), shownTexts(*list)) << "rows 3 and 4 stay hidden";
    EXPECT_FALSE(list->scrollBar()->isVisible());
    list->setCurrentIndex(2);
    // Entry 2 is the last of three, so the next one is entry 0: the wrap follows the entries, not
    // the five rows.
    list->selectNext();
    EXPECT_EQ(0, list->currentIndex());
    EXPECT_EQ(0, highlighted(*list));

    list->updateData(1);
    list->show();
    list->selectNext();
    list->selectPrevious();
    EXPECT_EQ(0, list->currentIndex()) << "one entry: nothing moves";

    // The owner's builder writes its own texts; an empty one is refused.
    list->setTextBuilder([](FieldButton *row, int index) { row->setText(QString("number %1").arg(index * 10)); });
    // The refused builder must not replace the one set before it, which the texts after the next
    // updateData() show.
    list->setTextBuilder({});
    EXPECT_NE(std::string::npos, log.take().find("setTextBuilder(): no builder"));
    list->updateData(2);
    EXPECT_EQ((std::vector<QString>{"number 0", "number 10"}), shownTexts(*list));

    // Rows run from 0 to 4 here, so 5 is the first position past the end; it gives null and logs
    // the valid range.
    EXPECT_EQ(nullptr, list->row(5));
    EXPECT_NE(std::string::npos, log.take().find("Min row: 0; Max row: 4; Input row: 5"));

    // The search widgets' look: 75 px lower, the decorations on all five rows.
    const int before = list->height();
    list->setCompactStyle();
    EXPECT_EQ(before - 75, list->height());
    EXPECT_EQ("mObjName", list->row(0)->textLabel()->objectName().toStdString());
    list->addDateTimeLabels();
    list->addArrowIcons();
    for (int p = 0; p < DynamicFields::kRows; ++p) {
        // This has to stop the test, as the next line uses the label.
        ASSERT_NE(nullptr, list->row(p)->rightLabel());
        EXPECT_EQ("historyDateTime", list->row(p)->rightLabel()->objectName().toStdString());
        EXPECT_TRUE(list->row(p)->hasArrow());
    }
}

}  // namespace
