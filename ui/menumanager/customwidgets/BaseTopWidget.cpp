// The three-area header bar.
#include "menumanager/customwidgets/BaseTopWidget.h"

#include <QHBoxLayout>

namespace {
// Builds a header bar from three child widgets, each with its own horizontal layout, placed side
// by side in one main layout. addArea creates an area and returns its layout, which the
// constructor keeps so that the add methods can append to it later. show and hide change the
// enabled state together with the visibility.
QHBoxLayout *addArea(QWidget *parent, QHBoxLayout *mainLayout, const char *name, int stretch)
{
    auto *area = new QWidget(parent);
    area->setObjectName(name);
    auto *layout = new QHBoxLayout(area);
    mainLayout->addWidget(area, stretch);
    return layout;
}
}  // namespace

BaseTopWidget::BaseTopWidget(QWidget *parent) : CustomQWidget(parent)
{
    setObjectName("BaseTopWidget");
    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(16);

    m_leftLayout = addArea(this, m_mainLayout, "BaseTopWidgetLeft", 25);
    m_leftLayout->setAlignment(Qt::AlignLeft);
    m_leftLayout->setSpacing(16);
    m_leftLayout->setContentsMargins(16, 6, 0, 6);

    // Stretch 0 gives the middle only the width it needs, and the equal 25s share the rest. With
    // 800 pixels, two gaps of 16 and a middle of 200, each side gets 284, which centres the middle
    // as long as neither side needs more.
    m_midLayout = addArea(this, m_mainLayout, "BaseTopWidgetMid", 0);
    m_midLayout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_midLayout->setContentsMargins(0, 6, 0, 6);

    m_rightLayout = addArea(this, m_mainLayout, "BaseTopWidgetRight", 25);
    m_rightLayout->setAlignment(Qt::AlignRight);
    m_rightLayout->setSpacing(16);
    m_rightLayout->setContentsMargins(0, 6, 16, 6);

    hide();
}

void BaseTopWidget::addLeftWidget(QWidget *widget)
{
    m_leftLayout->addWidget(widget);
}

void BaseTopWidget::addMidWidget(QWidget *widget)
{
    m_midLayout->addWidget(widget);
}

void BaseTopWidget::addRightWidget(QWidget *widget)
{
    m_rightLayout->addWidget(widget);
}

void BaseTopWidget::show()
{
    setEnabled(true);
    CustomQWidget::show();
}

void BaseTopWidget::hide()
{
    setEnabled(false);
    CustomQWidget::hide();
}
