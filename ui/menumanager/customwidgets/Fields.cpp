// The paged field lists.
#include "menumanager/customwidgets/Fields.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "log/Log.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/ICWAbstractButton.h"

namespace {
// Keeps rows in a column layout and shows a window of them by hiding the rows outside it. The key
// operations look for an enabled row with findEnabledField and hand it to the virtual selectField,
// which stores the index, derives the window's first row and moves the scroll bar; the button list
// wraps that step to move the focus and the highlight. Adding or removing rows changes neither the
// current index nor m_scrollMax, so updateCount has to follow, and the next show corrects an index
// past the end. The label list fills the same column with escaped texts.
const char kLogSource[] = "menumanager/customwidgets/Fields";
const char kGrey[] = "color: #A3A3A3";

// A sheet set on a row restyles the row and everything in it, even when it is the sheet the
// row has: only a change is worth that.
void setRowSheet(QWidget *row, const QString &sheet)
{
    if (row->styleSheet() != sheet)
        row->setStyleSheet(sheet);
}
}  // namespace

// The range comes from the announced count, before a row exists: 8 rows give a maximum of 3, and 5
// or fewer give 0, which hides the bar.
Fields::Fields(int count, QWidget *parent) : CustomQWidget(parent), m_scrollMax(std::max(0, count - kShownRows))
{
    m_form.build(this);
    m_rows = m_form.rows;
    m_scrollBar = m_form.scrollBar;
    hide();
    updateScrollBar();
}

Fields::~Fields()
{
    // Rows first, then the form they sit in.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void Fields::setSpacerWidths(int left, int right)
{
    m_form.setSpacerWidths(left, right);
}

// A negative index appends, and so does one past the end: with 3 rows, index 7 becomes position 3.
// The current index is not shifted when a row goes in before it.
void Fields::insertWidget(int index, QWidget *row)
{
    // The layout would refuse a place past its end.
    m_rows->insertWidget(index > count() ? -1 : index, row);
}

void Fields::addWidget(QWidget *row)
{
    m_rows->addWidget(row);
}

void Fields::removeWidget(QWidget *row)
{
    m_rows->removeWidget(row);
}

// The row is hidden at once because deleteLater only acts when control returns to the event loop.
// That delay lets a row be removed from within its own click handler. Deleting the layout item
// does not delete the widget.
void Fields::removeField(int index)
{
    if (index < 0 || index >= count())
        return;
    QLayoutItem *item = m_rows->takeAt(index);
    if (QWidget *row = item->widget()) {
        row->hide();
        row->deleteLater();
    }
    delete item;
}

void Fields::removeAllFields()
{
    while (count() > 0)
        removeField(0);
}

int Fields::count() const
{
    return m_rows->count();
}

QWidget *Fields::field(int index) const
{
    QLayoutItem *item = index >= 0 ? m_rows->itemAt(index) : nullptr;
    if (!item || !item->widget()) {
        ULOG_WARNING("Element not found: %d", index);
        return nullptr;
    }
    return item->widget();
}

QWidget *Fields::currentField() const
{
    return field(m_currentIndex);
}

FieldButton *Fields::fieldButton(int index) const
{
    return qobject_cast<FieldButton *>(field(index));
}

FieldButton *Fields::currentFieldButton() const
{
    return fieldButton(m_currentIndex);
}

// There is no upper limit here; showEvent brings an index past the end back to the last row.
void Fields::setCurrentIndex(int index)
{
    if (index >= 0)
        m_currentIndex = index;
}

void Fields::updateCount(int rows)
{
    // With 8 rows and a page of 5 the maximum is 3, so a window that started at row 4 moves back
    // to 3.
    m_scrollMax = std::max(0, rows - m_pageSize);
    if (m_firstVisible > m_scrollMax)
        m_firstVisible = m_scrollMax;
    updateScrollBar();
}

void Fields::updateScrollBar()
{
    if (m_scrollMax == 0) {
        m_scrollBar->hide();
    } else if (m_scrollMax < 0) {
        ULOG_ERROR("Count Page < 0");
    } else {
        m_scrollBar->setRange(0, m_scrollMax);
        m_scrollBar->show();
    }
}

// Keeps two rows visible above the selected one, except near the ends. With a maximum of 3, index
// 1 gives 0, index 4 gives 2 and index 7 gives 3.
int Fields::firstVisibleFor(int index) const
{
    return std::max(0, std::min(index - 2, m_scrollMax));
}

void Fields::hideField(int index)
{
    if (QLayoutItem *item = m_rows->itemAt(index))
        if (QWidget *row = item->widget())
            row->hide();
}

void Fields::showField(int index)
{
    if (QLayoutItem *item = m_rows->itemAt(index))
        if (QWidget *row = item->widget())
            row->show();
}

// A first row outside the list hides every row. With 8 rows and 5 shown, first 2 leaves rows 2 to
// 6 visible. showField is virtual, so the button list also sets the grey look here.
void Fields::showPage(int first)
{
    const int rows = count();
    const bool inRange = first >= 0 && first < rows;
    // Only the rows that leave the page are hidden: hiding a row that stays and showing it
    // again would lay out and repaint the whole list for nothing.
    for (int i = 0; i < rows; ++i)
        if (!inRange || i < first || i >= first + m_shownRows)
            hideField(i);
    if (!inRange)
        return;
    for (int i = first; i < rows && i < first + m_shownRows; ++i)
        showField(i);
}

void Fields::showLastPage()
{
    const int rows = count();
    const int first = std::max(0, rows - m_pageSize);
    for (int i = 0; i < first; ++i)
        hideField(i);
    for (int i = first; i < rows; ++i)
        showField(i);
}

// The order of the arguments picks the direction. From 3 to 5 tries rows 3 and 4, then wraps to 0,
// 1 and 2; from 4 to 0 tries 4 down to 0. An empty list asked for 0 to 0 takes the downward
// branch, finds no item and gives -1.
int Fields::findEnabledField(int from, int to) const
{
    auto selectable = [this](int i) {
        QLayoutItem *item = m_rows->itemAt(i);
        return item && item->widget() && item->widget()->isEnabled();
    };
    if (from < to) {
        for (int i = std::max(0, from); i < to; ++i)
            if (selectable(i))
                return i;
        for (int i = 0; i < from; ++i)
            if (selectable(i))
                return i;
        return -1;
    }
    for (int i = from; i >= to; --i)
        if (selectable(i))
            return i;
    return to - 1;
}

void Fields::selectField(int index)
{
    // The search reports -1 when no row is enabled, and that ends up here as row 0.
    if (index < 0)
        index = 0;
    m_currentIndex = index;
    m_firstVisible = firstVisibleFor(index);
    showPage(m_firstVisible);
    m_scrollBar->setValue(m_firstVisible);
}

void Fields::selectFirstField()
{
    m_firstVisible = 0;
    selectField(findEnabledField(0, count()));
}

// Before the last row the search itself wraps: with 5 rows, current 2 and rows 3 and 4 disabled,
// it goes on at row 0. On the last row the search starts at the top. If that finds the same row,
// it is selected again, which restores its page and, in the button list, its focus.
void Fields::selectNextField()
{
    const int rows = count();
    if (m_currentIndex != rows - 1) {
        selectField(findEnabledField(m_currentIndex + 1, rows));
        return;
    }
    const int first = findEnabledField(0, rows);
    if (first != m_currentIndex) {
        m_firstVisible = 0;
        showPage(0);
        selectField(first);
    } else {
        selectField(m_currentIndex);
    }
}

void Fields::selectPreviousField()
{
    const int rows = count();
    const int first = findEnabledField(0, rows);
    // An enabled row above the current one guarantees that the downward search succeeds. If row 0
    // is disabled and row 1 is current, there is none and the selection wraps to the last enabled
    // row.
    if (first >= 0 && first < m_currentIndex) {
        selectField(findEnabledField(m_currentIndex - 1, 0));
        return;
    }
    const int last = findEnabledField(rows - 1, 0);
    if (last != m_currentIndex) {
        showLastPage();
        m_firstVisible = m_scrollMax;
        selectField(last);
    } else {
        selectField(m_currentIndex);
    }
}

void Fields::clickCurrentField()
{
    // Rows that are not buttons are passed over, and click() does nothing on a disabled button.
    if (auto *button = qobject_cast<QAbstractButton *>(currentField()))
        button->click();
}

void Fields::clickCurrentArrowField()
{
    FieldButton *button = currentFieldButton();
    if (button && button->hasArrow())
        button->click();
}

void Fields::focusCurrentField()
{
    QWidget *row = currentField();
    if (!row)
        return;
    row->setFocus();
    if (auto *button = qobject_cast<FieldButton *>(row))
        button->startScroll();
    // Only an enabled row can be current unless all are disabled; that one stays grey.
    greyRow(row);
}

// Reads the layout directly because the index may be past the end after rows were removed, and
// field() would log a warning for that. A disabled row is left alone so that it keeps its grey
// sheet.
void Fields::unfocusCurrentField()
{
    QLayoutItem *item = m_rows->itemAt(m_currentIndex);
    QWidget *row = item ? item->widget() : nullptr;
    if (!row || !row->isEnabled())
        return;
    if (auto *button = qobject_cast<FieldButton *>(row))
        button->stopScroll();
    row->clearFocus();
    setRowSheet(row, QString());
}

void Fields::greyRow(QWidget *row)
{
    setRowSheet(row, row->isEnabled() ? QString() : QString(kGrey));
}

void Fields::setFieldEnabled(const QString &value, bool enabled)
{
    for (int i = 0; i < count(); ++i) {
        auto *button = qobject_cast<FieldButton *>(m_rows->itemAt(i)->widget());
        if (button && button->value() == value) {
            button->setEnabled(enabled);
            greyRow(button);
            return;
        }
    }
}

void Fields::forEachField(const std::function<void(QObject *)> &action)
{
    if (!action) {
        ULOG_WARNING("%s(): no action", "forEachField");
        return;
    }
    for (int i = 0; i < count(); ++i)
        if (QWidget *row = m_rows->itemAt(i)->widget())
            action(row);
}

void Fields::showEvent(QShowEvent *event)
{
    const int rows = count();
    // An empty list gives -1 here, which shows no page and is stored as index 0. A disabled row
    // gives way to the first enabled one, counted from the top. The selectField call below is
    // virtual, so in the button list showing the widget also moves the focus.
    int index = std::min(m_currentIndex, rows - 1);
    QLayoutItem *item = index >= 0 ? m_rows->itemAt(index) : nullptr;
    if (item && item->widget() && !item->widget()->isEnabled())
        index = findEnabledField(0, rows);
    showPage(firstVisibleFor(index));
    selectField(index);
    if (rows > m_shownRows)
        m_scrollBar->show();
    CustomQWidget::showEvent(event);
    if (m_fitToHeight)
        fitRows();
}

void Fields::resizeEvent(QResizeEvent *event)
{
    CustomQWidget::resizeEvent(event);
    if (m_fitToHeight)
        fitRows();
}

void Fields::setFitToHeight(bool on)
{
    m_fitToHeight = on;
    if (on)
        fitRows();
}

// Finds the largest page whose tallest run of neighbouring rows still fits the height. With six
// rows of 40, one of 80 and room for 300, a page of 6 needs at most 280 and a page of 7 needs 320,
// so 6 rows are shown.
void Fields::fitRows()
{
    // Every row's height, styled by the theme first (the rows off the page were never shown).
    std::vector<int> heights;
    heights.reserve(size_t(count()));
    for (int i = 0; i < count(); ++i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        if (!row)
            continue;
        row->ensurePolished();
        heights.push_back(std::clamp(row->sizeHint().height(), row->minimumHeight(), row->maximumHeight()));
    }
    // Without a positive height there is nothing to measure, and the division further down would
    // be by zero.
    if (heights.empty() || *std::max_element(heights.begin(), heights.end()) <= 0)
        return;
    const QMargins margins = layout()->contentsMargins();
    const int room = height() - margins.top() - margins.bottom();
    // The most rows that fit wherever a page starts: a taller row (a chooser among menu rows)
    // costs the page a row only where it needs one.
    int fit = 0;
    for (size_t n = 1; n <= heights.size(); ++n) {
        int run = 0, tallest = 0;
        for (size_t i = 0; i < heights.size(); ++i) {
            // A sliding sum: each row is added and the one n places back drops out. For heights
            // 40, 80, 40 and n = 2 it runs 40, 120, 120, and it counts from the second row on,
            // when the run is complete.
            run += heights[i] - (i >= n ? heights[i - n] : 0);
            if (i + 1 >= n)
                tallest = std::max(tallest, run);
        }
        // A longer run is at least as tall, so no larger page can fit either.
        if (tallest > room)
            break;
        fit = int(n);
    }
    // A list that fits whole keeps room for rows added later, as the least page does.
    if (fit == int(heights.size()))
        fit = std::max(fit, room / *std::max_element(heights.begin(), heights.end()));
    fit = std::max(int(kShownRows), fit);
    if (fit == m_shownRows)
        return;
    // The page size follows only while it equals the shown rows; a different value given to
    // setPageSize stays.
    if (m_pageSize == m_shownRows)
        m_pageSize = fit;
    m_shownRows = fit;
    updateCount(count());
    // A hidden list needs no new page now, as showEvent lays it out.
    if (!isVisible())
        return;
    // The page again; hiding the focused row on the way took its focus.
    selectField(m_currentIndex);
    if (count() <= m_shownRows)
        m_scrollBar->hide();
}

void Fields::hideEvent(QHideEvent *event)
{
    m_scrollBar->hide();
    CustomQWidget::hideEvent(event);
}

ButtonFieldsWidget::ButtonFieldsWidget(int count, QWidget *parent) : Fields(count, parent) {}

void ButtonFieldsWidget::setSpacers(int left, int right)
{
    setSpacerWidths(left, right);
}

// The two casts are tried independently: a row of both kinds gets both calls, and a row of neither
// is passed over.
void ButtonFieldsWidget::updateLanguage()
{
    forEachField([](QObject *row) {
        if (auto *button = qobject_cast<FieldButton *>(row))
            button->updateLanguage();
        if (auto *configured = dynamic_cast<ICWAbstractButton *>(row))
            configured->updateLanguage();
    });
}

void ButtonFieldsWidget::showField(int index)
{
    QLayoutItem *item = rowLayout()->itemAt(index);
    if (!item || !item->widget())
        return;
    greyRow(item->widget());
    item->widget()->show();
}

void ButtonFieldsWidget::selectField(int index)
{
    // The order matters: this clears the row at the old index, the base then stores the new index
    // and shows its page, and the focus goes to a row that is already shown.
    unfocusCurrentField();
    Fields::selectField(index);
    focusCurrentField();
}

void ButtonFieldsWidget::showEvent(QShowEvent *event)
{
    unfocusCurrentField();
    Fields::showEvent(event);
}

HoldContactsFields::HoldContactsFields(int count, QWidget *parent) : ButtonFieldsWidget(count, parent)
{
    setObjectName("holdContactsFields");
    setSpacerWidths(StyleManager::instance().fieldButtonMenuSpacerLeft(), StyleManager::instance().fieldButtonMenuSpacerRight());
}

void HoldContactsFields::clear()
{
    removeAllFields();
}

LabelFieldsWidget::LabelFieldsWidget(int count, QWidget *parent) : Fields(count, parent) {}

QLabel *LabelFieldsWidget::insertLabel(int index, const QString &name, const QString &value)
{
    // The two parts are escaped separately, so the bold tags added here are the only markup in the
    // row.
    return insertRow(index, "<b>" + name.toHtmlEscaped() + ":</b> " + value.toHtmlEscaped());
}

QLabel *LabelFieldsWidget::insertLabel(int index, const std::string *name, const QString &value)
{
    if (name)
        return insertLabel(index, QString::fromStdString(*name), value);
    return insertRow(index, value.toHtmlEscaped());
}

QLabel *LabelFieldsWidget::insertRow(int index, const QString &html)
{
    auto *label = new QLabel(this);
    // Set explicitly because the text is always escaped: with automatic detection, a value without
    // a name could be taken as plain text and show its escape codes.
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    insertWidget(index, label);
    scrollBar()->setRange(0, count() - 1);
    return label;
}

void LabelFieldsWidget::clear()
{
    removeAllFields();
}
