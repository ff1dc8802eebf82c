// The dynamic field list.
#include "menumanager/customwidgets/DynamicFields.h"

#include <QLabel>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

#include "log/Log.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FieldButton.h"

namespace {
// Shows a long list through a fixed set of kRows buttons that are refilled instead of moved.
// updateData sets the number of entries, the text builder writes an entry into a row, and the
// select methods change m_currentIndex, which scrollToCurrent turns into the first visible entry
// and rowForIndex into the highlighted row. These two must agree, or the highlight would sit on
// the wrong entry. Hiding the list resets the selection but keeps the count, so showing it again
// fills the rows from the top.
const char kLogSource[] = "menumanager/customwidgets/DynamicFields";
}

DynamicFields::DynamicFields(QWidget *parent) : CustomQWidget(parent)
{
    m_form.build(this);
    // A default builder is set because fillRows calls m_builder untested; setTextBuilder turns
    // away an empty one for the same reason.
    m_builder = [](FieldButton *row, int index) { row->setScrollText(QString("Text%1").arg(index)); };
    m_form.setSpacerWidths(StyleManager::instance().fieldButtonMenuSpacerLeft(),
                           StyleManager::instance().fieldButtonMenuSpacerRight());
    m_form.scrollBar->hide();
    for (int i = 0; i < kRows; ++i) {
        m_rows[i] = new FieldButton(this);
        m_rows[i]->hide();
        m_form.rows->addWidget(m_rows[i]);
    }
    hide();
}

DynamicFields::~DynamicFields() = default;

QWidget *DynamicFields::scrollBar() const
{
    return m_form.scrollBar;
}

void DynamicFields::setTextBuilder(const TextBuilder &builder)
{
    if (!builder) {
        ULOG_WARNING("%s(): no builder", "setTextBuilder");
        return;
    }
    m_builder = builder;
}

void DynamicFields::setCount(int count)
{
    m_count = count;
    // The highest entry that can stand in the first row: 12 entries on 5 rows give 7, and a list
    // that fits gives 0.
    m_scrollMax = std::max(0, count - kRows);
    m_form.scrollBar->setRange(0, m_scrollMax);
    if (m_emptyNote)
        m_emptyNote->setVisible(m_count <= 0 && !m_emptyNote->text().isEmpty());
}

void DynamicFields::setEmptyNote(const QString &text)
{
    if (!m_emptyNote) {
        m_emptyNote = new QLabel(this);
        m_emptyNote->setObjectName("emptyListNote");
        m_emptyNote->setAlignment(Qt::AlignCenter);
        m_emptyNote->setWordWrap(true);
        // Plain text keeps Qt from reading markup characters in the note as rich text.
        m_emptyNote->setTextFormat(Qt::PlainText);
        m_form.rows->addWidget(m_emptyNote);
    }
    m_emptyNote->setText(text);
    m_emptyNote->setVisible(m_count <= 0 && !text.isEmpty());
}

QString DynamicFields::emptyNote() const
{
    // isHidden reflects the note's own state, so the text is reported even while the list around
    // it is not on screen.
    return m_emptyNote && !m_emptyNote->isHidden() ? m_emptyNote->text() : QString();
}

void DynamicFields::updateData(int count)
{
    // Must come before setCount: reset finds the highlighted row from the old count and index. No
    // row is highlighted here; that is left to the select methods and showEvent.
    reset();
    setCount(count);
    if (m_count > 0) {
        fillRows();
        updateScrollBarVisibility();
    }
}

void DynamicFields::reset()
{
    // The highlight is removed while m_currentIndex still names its entry.
    if (m_count > 0)
        setDefaultButtonStyle(rowForIndex(m_currentIndex));
    m_firstVisible = 0;
    m_currentIndex = 0;
    for (FieldButton *r : m_rows)
        r->hide();
    m_form.scrollBar->setValue(0);
    m_form.scrollBar->hide();
}

void DynamicFields::setCurrentIndex(int index)
{
    if (index < 0 || m_count <= 0)
        return;
    // An index past the end selects the last entry: 12 in a list of 10 becomes 9.
    index = std::min(index, m_count - 1);
    ULOG_DEBUG("Set current data index: %d", index);
    select(index);
}

void DynamicFields::selectFirst()
{
    if (m_count > 0)
        select(0);
}

void DynamicFields::selectPrevious()
{
    if (m_count < 2)
        return;
    // Wraps at the top: from entry 0 of 4 it goes to 3.
    select(m_currentIndex == 0 ? m_count - 1 : m_currentIndex - 1);
}

void DynamicFields::selectNext()
{
    if (m_count < 2)
        return;
    select(m_currentIndex >= m_count - 1 ? 0 : m_currentIndex + 1);
}

FieldButton *DynamicFields::row(int position) const
{
    if (position < 0 || position >= kRows) {
        ULOG_ERROR("Min row: %d; Max row: %d; Input row: %d", 0, kRows - 1, position);
        return nullptr;
    }
    return m_rows[position];
}

void DynamicFields::setDefaultButtonStyle(int position)
{
    FieldButton *button = position >= 0 && position < kRows ? m_rows[position] : nullptr;
    if (!button) {
        ULOG_ERROR("%s(): Button is null", "setDefaultButtonStyle");
        return;
    }
    button->stopScroll();
    button->clearFocus();
    button->setStyleSheet(QString());
}

void DynamicFields::setActiveButtonStyle(int position)
{
    FieldButton *button = position >= 0 && position < kRows ? m_rows[position] : nullptr;
    if (!button) {
        ULOG_ERROR("%s(): Button is null", "setActiveButtonStyle");
        return;
    }
    button->startScroll();
    button->setFocus();
    button->setStyleSheet(QString());
}

void DynamicFields::forEachRow(const std::function<void(FieldButton *)> &action)
{
    for (FieldButton *r : m_rows)
        action(r);
}

void DynamicFields::addArrowIcons()
{
    forEachRow([](FieldButton *r) { r->addArrowIcon(); });
}

void DynamicFields::addCheckIcons()
{
    forEachRow([](FieldButton *r) { r->addCheckIcon(); });
}

void DynamicFields::addSignalAndCheckIcons()
{
    forEachRow([](FieldButton *r) {
        r->addSignalIcon();
        r->addCheckIcon();
    });
}

void DynamicFields::addDateTimeLabels()
{
    forEachRow([](FieldButton *r) { r->addRightLabel("historyDateTime"); });
}

void DynamicFields::setCompactStyle()
{
    // Relative to the present height, so the final height must be set before, and each call takes
    // off another 75 pixels.
    setFixedHeight(height() - 75);
    m_form.topSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // A layout does not notice changeSize on its spacer until it is invalidated.
    m_form.column->invalidate();
    forEachRow([](FieldButton *r) { r->setCompactStyle(); });
}

int DynamicFields::rowForIndex(int index) const
{
    // The highlight walks down the first two rows, stays on row 2, and walks on at the end. With 5
    // rows and 10 entries, entry 1 is on row 1, entry 7 on row 2 and entry 8 on row 8 - 10 + 5 =
    // 3. A list that fits maps one to one.
    if (index < 2 || m_count < kRows + 1)
        return index;
    if (index < m_count - 2)
        return 2;
    return index - m_count + kRows;
}

void DynamicFields::fillRows()
{
    for (int p = 0; p < m_count && p < kRows; ++p) {
        // The builder gets the entry's index in the data, not the row: row 2 with m_firstVisible
        // at 3 shows entry 5.
        m_builder(m_rows[p], m_firstVisible + p);
        m_rows[p]->show();
    }
}

void DynamicFields::updateScrollBarVisibility()
{
    m_form.scrollBar->setVisible(m_scrollMax >= 1);
}

void DynamicFields::scrollToCurrent()
{
    // Keeps two entries above the current one where possible. With 5 rows and 10 entries, entry 1
    // gives 0, entry 6 gives 4 and entry 9 is capped at 5.
    const int first = std::max(0, std::min(m_currentIndex - 2, m_scrollMax));
    m_form.scrollBar->setValue(first);
    if (first != m_firstVisible) {
        m_firstVisible = first;
        fillRows();
    }
}

void DynamicFields::select(int index)
{
    const int old = m_currentIndex;
    m_currentIndex = index;
    scrollToCurrent();
    // In the middle of the data the highlight stays on the middle row, when it was there:
    // a jump from near an end moves it.
    if (m_firstVisible > 0 && m_firstVisible < m_scrollMax && rowForIndex(old) == 2)
        return;
    // Clearing must come before activating, as both may be the same row: going from entry 6 to 7
    // of 10 on 5 rows, each maps to row 2.
    setDefaultButtonStyle(rowForIndex(old));
    setActiveButtonStyle(rowForIndex(m_currentIndex));
}

void DynamicFields::showEvent(QShowEvent *event)
{
    if (m_count > 0) {
        fillRows();
        updateScrollBarVisibility();
        // Applies a selection made while the list was hidden, or entry 0 after a reset.
        setActiveButtonStyle(rowForIndex(m_currentIndex));
    }
    CustomQWidget::showEvent(event);
}

void DynamicFields::hideEvent(QHideEvent *event)
{
    // Also stops the text scrolling on the highlighted row, which would otherwise go on unseen.
    reset();
    CustomQWidget::hideEvent(event);
}
