// The form's field list.
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"

#include <QVBoxLayout>

#include "menumanager/customwidgets/InputTextWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/TimeEditWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"

// Builds a form's input lines from type codes, places them in the base list's column and passes
// keyboard actions on to the selected line. Layout switching and cursor moves go through the
// base's current index to one row, while clearing, hiding and relabelling walk the whole column;
// both pass over rows that are not input lines. Selecting a row runs the base's paging first and
// then gives the line the focus.
EditLinesFieldsWidget::EditLinesFieldsWidget(int count, QWidget *parent) : Fields(count, parent) {}

BaseInputWidget *EditLinesFieldsWidget::insertInputWidget(int index, int type, const QString &placeholder)
{
    BaseInputWidget *row = nullptr;
    InputWidget *textLine = nullptr;
    switch (type) {
    case 1: row = new InputIpWidget(this); break;
    case 2: row = textLine = new InputDomainNameWidget(this, placeholder); break;
    case 3: row = textLine = new InputTextWidget(this, placeholder); break;
    case 4: row = textLine = new InputNameWidget(this, placeholder); break;
    case 5: row = textLine = new InputLatinAndDigit(this, placeholder); break;
    case 6: row = textLine = new InputNumberWidget(this, placeholder); break;
    case 7: row = textLine = new InputPasswordWidget(this, placeholder); break;
    case 9: row = new DateEditWidget(this); break;
    case 10: row = new TimeEditWidget(this); break;
    default: return nullptr;
    }
    // Codes 2 to 7 set textLine and are connected here; the IP, date and time lines leave it null.
    if (textLine)
        connect(textLine, &InputWidget::changeKeyboardLayout, this, &EditLinesFieldsWidget::changeKeyboardLayout);
    insertWidget(index, row);
    return row;
}

BaseInputWidget *EditLinesFieldsWidget::inputWidget(int index) const
{
    return dynamic_cast<BaseInputWidget *>(field(index));
}

BaseInputWidget *EditLinesFieldsWidget::currentInputWidget() const
{
    return inputWidget(currentIndex());
}

void EditLinesFieldsWidget::forEachInput(const std::function<void(BaseInputWidget *)> &action) const
{
    for (int i = 0; i < count(); ++i)
        if (auto *row = dynamic_cast<BaseInputWidget *>(rowLayout()->itemAt(i)->widget()))
            action(row);
}

void EditLinesFieldsWidget::clearInputs()
{
    forEachInput([](BaseInputWidget *row) { row->setText(QString()); });
}

void EditLinesFieldsWidget::switchKeyboardLayout()
{
    if (BaseInputWidget *row = currentInputWidget())
        row->switchKeyboardLayout();
}

void EditLinesFieldsWidget::moveCursorLeft()
{
    if (BaseInputWidget *row = currentInputWidget())
        row->moveCursorLeft();
}

void EditLinesFieldsWidget::moveCursorRight()
{
    if (BaseInputWidget *row = currentInputWidget())
        row->moveCursorRight();
}

// A row that does not exist or is no input line counts as empty. With required 0 and first 1, row
// 0 must be filled and so must one of rows 1, 2 and 3.
bool EditLinesFieldsWidget::hasRequiredInputs(int required, int first) const
{
    auto filled = [this](int index) {
        const BaseInputWidget *row = inputWidget(index);
        return row && !row->isEmpty();
    };
    if (!filled(required))
        return false;
    return filled(first) || filled(first + 1) || filled(first + 2);
}

void EditLinesFieldsWidget::selectField(int index)
{
    // The base stores the index and shows the page first, so currentInputWidget() below finds the
    // new row, already shown, when it takes the focus.
    Fields::selectField(index);
    if (BaseInputWidget *row = currentInputWidget())
        row->setFocus();
}

void EditLinesFieldsWidget::hide()
{
    // Each row gets its own hide() call as well; the base's showEvent shows the rows of the page
    // again.
    forEachInput([](BaseInputWidget *row) { row->hide(); });
    Fields::hide();
}

void EditLinesFieldsWidget::updateLanguage()
{
    forEachInput([](BaseInputWidget *row) { row->updateLanguage(); });
}
