// Forward screen body.
#include "menumanager/customwidgets/ForwardMainWidget.h"

#include <QGridLayout>
#include <QSpacerItem>
#include <QSvgWidget>

#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"

// Builds a screen body of two stacked boxes, the name row above the number entry, centred
// vertically between two springs. The constructor creates a Form, which makes the widgets, hangs
// them into nested grids and keeps the pointers for the accessors. Qt's parent tree owns the
// widgets, while Form itself is a plain record that the destructor deletes.
struct ForwardMainWidget::Form {
    explicit Form(QWidget *owner);

    // Members are initialised in this order, whatever the constructor's list says. Each box must
    // stay above the grid and widgets that take it as parent, or they would be built on an unset
    // pointer.
    QGridLayout *grid;
    QWidget *nameBox;
    QGridLayout *nameGrid;
    QSvgWidget *userIcon;
    ScrollLabel *nameLabel;
    CallAnimation *animation;
    QWidget *inputBox;
    QGridLayout *inputGrid;
    QSvgWidget *transferIcon;
    InputNumberWidget *input;
};

namespace {
QGridLayout *tightGrid(QWidget *owner, const char *name)
{
    // Passing owner installs the grid as that widget's layout, so call this once per widget.
    auto *grid = new QGridLayout(owner);
    grid->setObjectName(name);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

QSpacerItem *verticalSpacer()
{
    // A new item for each call, because the grid that receives a spacer owns and deletes it.
    return new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
}
}  // namespace

ForwardMainWidget::Form::Form(QWidget *owner)
    : grid(tightGrid(owner, "mGridLayout")),
      nameBox(new QWidget(owner)),
      nameGrid(tightGrid(nameBox, "mNameGridLayout")),
      userIcon(new QSvgWidget(nameBox)),
      nameLabel(new ScrollLabel(nameBox)),
      animation(new CallAnimation(3, 1, "ArrowTransferRight", nameBox)),
      inputBox(new QWidget(owner)),
      inputGrid(tightGrid(inputBox, "InputNumberGridLayout")),
      transferIcon(new QSvgWidget(inputBox)),
      input(new InputNumberWidget(inputBox, QString()))
{
    nameBox->setObjectName("mNameBox");
    nameBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    userIcon->setObjectName("mUserIcon");
    userIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    nameLabel->setObjectName("mNameLabel");
    nameLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    animation->setObjectName("mAnimation");
    animation->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    nameGrid->addWidget(userIcon, 0, 0);
    nameGrid->addWidget(nameLabel, 0, 1);
    nameGrid->addWidget(animation, 0, 2);
    // Takes part of the spare width, so the fixed-width animation is not forced to the right edge.
    nameGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum), 0, 3);

    inputBox->setObjectName("mInputNumberBox");
    inputBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    transferIcon->setObjectName("mTransferIcon");
    transferIcon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    input->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    inputGrid->addWidget(transferIcon, 0, 0);
    inputGrid->addWidget(input, 0, 1);

    // Rows 0 and 3 expand while the boxes between are Preferred, so spare height goes to the two
    // springs and the boxes stay together in the middle.
    grid->addItem(verticalSpacer(), 0, 0);
    grid->addWidget(nameBox, 1, 0);
    grid->addWidget(inputBox, 2, 0);
    grid->addItem(verticalSpacer(), 3, 0);
}

ForwardMainWidget::ForwardMainWidget(QWidget *parent) : CustomQWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName("ForwardMainWidget");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_form = new Form(this);
    // The parent is not visible yet; the input appears together with it.
    m_form->input->show();
}

ForwardMainWidget::~ForwardMainWidget()
{
    // Frees the record of pointers only. The widgets are children of this object and go later, in
    // the QWidget destructor.
    delete m_form;
}

ScrollLabel *ForwardMainWidget::nameLabel() const
{
    // The label stays owned by this widget; callers must not delete it or keep it longer than the
    // screen.
    return m_form->nameLabel;
}

InputNumberWidget *ForwardMainWidget::input() const
{
    return m_form->input;
}
