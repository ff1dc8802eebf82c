// The field lists' form.
#include "menumanager/customwidgets/FieldsForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// Lays out a list widget from the outside in: a grid holds a row of left spacer, column and right
// spacer, with the scroll bar last. The layout tree under list owns these objects, so the members
// are borrowed pointers, good only while list lives. build has to run before setSpacerWidths,
// which uses them unchecked.
void FieldsForm::build(QWidget *list)
{
    // A name the caller has already given is kept.
    if (list->objectName().isEmpty())
        list->setObjectName("Fields");
    list->resize(589, 287);
    list->setMinimumSize(0, 287);
    list->setWindowTitle("Form");

    auto *grid = new QGridLayout(list);
    grid->setObjectName("gridLayout");
    const QMargins margins = grid->contentsMargins();
    // Only the top margin is replaced; the other three stay as the grid reported them.
    grid->setContentsMargins(margins.left(), 9, margins.right(), margins.bottom());
    horizontal = new QHBoxLayout;
    horizontal->setObjectName("horizontalLayout");
    horizontal->setSizeConstraint(QLayout::SetDefaultConstraint);
    const QMargins inner = horizontal->contentsMargins();
    horizontal->setContentsMargins(inner.left(), inner.top(), 15, inner.bottom());

    leftSpacer = new QSpacerItem(40, 20, QSizePolicy::Maximum, QSizePolicy::Minimum);
    horizontal->addItem(leftSpacer);
    column = new QVBoxLayout;
    column->setObjectName("verticalLayout_2");
    column->setSpacing(0);
    // The rows start at the top of the list; the spacer below takes what they leave.
    topSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(topSpacer);
    rows = new QVBoxLayout;
    rows->setObjectName("vLayout");
    rows->setSpacing(0);
    column->addLayout(rows);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontal->addLayout(column);
    rightSpacer = new QSpacerItem(40, 20, QSizePolicy::Maximum, QSizePolicy::Minimum);
    horizontal->addItem(rightSpacer);
    scrollBar = new QScrollBar(Qt::Vertical, list);
    scrollBar->setObjectName("verticalScrollBar");
    // The bar never takes keyboard focus, so keys stay with the list.
    scrollBar->setFocusPolicy(Qt::NoFocus);
    horizontal->addWidget(scrollBar);
    grid->addLayout(horizontal, 2, 0);
}

void FieldsForm::setSpacerWidths(int left, int right)
{
    leftSpacer->changeSize(left, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    rightSpacer->changeSize(right, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // A spacer does not tell its layout about a new size; without this the old widths could stay
    // in use.
    horizontal->invalidate();
}
