// The form the field lists share: a column of rows from the top (an empty spacer above, one
// taking the rest below), side spacers and a vertical scroll bar on the right ("Fields",
// "gridLayout", "horizontalLayout", "verticalLayout_2", "vLayout", "verticalScrollBar").
#pragma once

class QHBoxLayout;
class QScrollBar;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

struct FieldsForm {
    // Builds the form on list (589 x 287, at least 287 high).
    void build(QWidget *list);
    // Side spacers of fixed widths (policy Minimum both ways).
    void setSpacerWidths(int left, int right);

    QHBoxLayout *horizontal = nullptr;
    QSpacerItem *leftSpacer = nullptr;
    QSpacerItem *rightSpacer = nullptr;
    QSpacerItem *topSpacer = nullptr;
    QVBoxLayout *column = nullptr;
    QVBoxLayout *rows = nullptr;
    QScrollBar *scrollBar = nullptr;
};
