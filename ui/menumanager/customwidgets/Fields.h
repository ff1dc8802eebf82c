// The paged field lists: Fields holds any number of rows in one column from the top, shows
// five at a time (or as many as fit, when asked) with a scroll bar beside them and keeps one row selected, moving over the enabled
// rows with wrap-around. The selected row is the focused row, so the theme draws the
// highlight through its focus rules. The owner (a screen) turns keys into list operations.
// Kinds: ButtonFieldsWidget (button rows), HoldContactsFields (the transfer screen's held
// calls) and LabelFieldsWidget (name and value texts). Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/customwidgets/FieldsForm.h"

class FieldButton;
class QLabel;
class QScrollBar;
class QVBoxLayout;

class Fields : public CustomQWidget {
    Q_OBJECT
public:
    static constexpr int kShownRows = 5;

    // count: the rows the owner is going to add (the first scroll range). Built hidden.
    explicit Fields(int count, QWidget *parent = nullptr);
    ~Fields() override;

    void insertWidget(int index, QWidget *row);
    void addWidget(QWidget *row);
    // Out of the layout; not deleted.
    void removeWidget(QWidget *row);
    // Out of the layout and deleted later; nothing for an index beyond the rows.
    void removeField(int index);
    void removeAllFields();

    int count() const;
    // Null, with a warning, for an index without a row.
    QWidget *field(int index) const;
    QWidget *currentField() const;
    FieldButton *fieldButton(int index) const;
    FieldButton *currentFieldButton() const;

    int currentIndex() const { return m_currentIndex; }
    // Only stored (nothing scrolls or takes the focus); a negative index is ignored.
    void setCurrentIndex(int index);
    void setPageSize(int size) { m_pageSize = size; }
    // The owner's new row count: the scroll range follows.
    void updateCount(int count);
    // On: a page holds as many rows as the list's height does (at least five), so a list
    // that fits shows whole and without a scroll bar.
    void setFitToHeight(bool on);
    int shownRows() const { return m_shownRows; }

    void selectFirstField();
    void selectNextField();
    void selectPreviousField();
    virtual void selectField(int index);
    virtual void showField(int index);

    void clickCurrentField();
    // Only a row that opens a sub-menu (a FieldButton with an arrow).
    void clickCurrentArrowField();
    void focusCurrentField();
    void unfocusCurrentField();
    // The first FieldButton row holding value is enabled or disabled and greyed.
    void setFieldEnabled(const QString &value, bool enabled);
    // Each row in order; an empty action is refused with a warning.
    void forEachField(const std::function<void(QObject *)> &action);

    int firstVisibleRow() const { return m_firstVisible; }
    int scrollMaximum() const { return m_scrollMax; }
    QScrollBar *scrollBar() const { return m_scrollBar; }

    // The look of a row by its enabled state: grey text while disabled.
    static void greyRow(QWidget *row);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The first selectable (existing and enabled) row: upward from `from` to to - 1 with
    // wrap-around to the top when from < to, -1 when none; else downward from `from` to
    // `to` without wrap-around, to - 1 when none.
    int findEnabledField(int from, int to) const;
    int firstVisibleFor(int index) const;
    void hideField(int index);
    void showPage(int first);
    void showLastPage();
    void updateScrollBar();
    void setSpacerWidths(int left, int right);
    void fitRows();

    QVBoxLayout *rowLayout() const { return m_rows; }

private:
    int m_currentIndex = 0;
    int m_pageSize = kShownRows;
    int m_shownRows = kShownRows;
    bool m_fitToHeight = false;
    int m_scrollMax = 0;
    int m_firstVisible = 0;

    FieldsForm m_form;
    QVBoxLayout *m_rows = nullptr;
    QScrollBar *m_scrollBar = nullptr;
};

class ButtonFieldsWidget : public Fields {
    Q_OBJECT
public:
    explicit ButtonFieldsWidget(int count, QWidget *parent = nullptr);

    // Widths of the spacers left and right of the rows.
    void setSpacers(int left, int right);
    void updateLanguage() override;
    void showField(int index) override;
    void selectField(int index) override;

protected:
    void showEvent(QShowEvent *event) override;
};

class HoldContactsFields : public ButtonFieldsWidget {
    Q_OBJECT
public:
    explicit HoldContactsFields(int count, QWidget *parent = nullptr);
    // Every row, deleted later.
    void clear();
};

class LabelFieldsWidget : public Fields {
    Q_OBJECT
public:
    explicit LabelFieldsWidget(int count, QWidget *parent = nullptr);

    // A row "<b>name:</b> value", both escaped: values come from phonebooks and other
    // programs and are shown as text, never as markup.
    QLabel *insertLabel(int index, const QString &name, const QString &value);
    // A null name leaves the name part out.
    QLabel *insertLabel(int index, const std::string *name, const QString &value);
    void clear();

private:
    QLabel *insertRow(int index, const QString &html);
};
