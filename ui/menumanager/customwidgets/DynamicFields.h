// A list over a data set of any size through five reused FieldButton rows: the owner keeps
// the data and installs a text builder that writes entry i into a row. The selection moves
// one entry at a time with wrap-around and stays on the middle row except near both ends,
// so the data scrolls under a fixed highlight. Hiding the list forgets the position.
// Main thread only.
#pragma once

#include <functional>

#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/customwidgets/FieldsForm.h"

class FieldButton;
class QLabel;

class DynamicFields : public CustomQWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 5;
    using TextBuilder = std::function<void(FieldButton *row, int index)>;

    // Built hidden, with the builder writing "Text<index>".
    explicit DynamicFields(QWidget *parent = nullptr);
    ~DynamicFields() override;

    // An empty builder is refused with a warning.
    void setTextBuilder(const TextBuilder &builder);
    int count() const { return m_count; }
    int currentIndex() const { return m_currentIndex; }
    int firstVisibleIndex() const { return m_firstVisible; }
    int scrollMaximum() const { return m_scrollMax; }
    void setCount(int count);
    // The owner's data changed: back to the start, rows filled, none highlighted yet.
    void updateData(int count);
    void reset();
    // Negative: ignored; limited to the last entry; nothing on an empty list.
    void setCurrentIndex(int index);
    void selectFirst();
    void selectPrevious();
    void selectNext();
    // The row at a position 0 to 4; null with an error otherwise.
    FieldButton *row(int position) const;
    void setDefaultButtonStyle(int position);
    void setActiveButtonStyle(int position);

    void addArrowIcons();
    void addCheckIcons();
    void addSignalAndCheckIcons();
    void addDateTimeLabels();
    // The search widgets' look: 75 px lower, rows from the top, compact rows.
    void setCompactStyle();

    // What the list says in its place while it holds nothing ("emptyListNote"); none by
    // default. emptyNote: the note as shown now, empty while entries are listed.
    void setEmptyNote(const QString &text);
    QString emptyNote() const;

    // The row position of a data index.
    int rowForIndex(int index) const;
    QWidget *scrollBar() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillRows();
    void updateScrollBarVisibility();
    void scrollToCurrent();
    void select(int index);
    void forEachRow(const std::function<void(FieldButton *)> &action);

    FieldsForm m_form;
    TextBuilder m_builder;
    int m_scrollMax = 0;
    int m_firstVisible = 0;
    int m_count = 0;
    int m_currentIndex = 0;
    FieldButton *m_rows[kRows] = {};
    QLabel *m_emptyNote = nullptr;
};
