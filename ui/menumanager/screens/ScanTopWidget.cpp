// Head of the scan lists.
#include "menumanager/screens/ScanTopWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "menumanager/customwidgets/Label.h"

namespace {
const int kMarkGap = 10;
const int kMarkWidth = 28;
}  // namespace

ScanTopWidget::ScanTopWidget(const std::string *label, QWidget *parent)
    : CustomQWidget(parent), m_head(new Label(label, this)), m_loading(new QLabel(this))
{
    setObjectName("TopWidget");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    // As wide as the gap and the mark on the other side, so that the title is centred.
    layout->addSpacing(kMarkGap + kMarkWidth);
    m_head->setMinimumHeight(50);
    m_head->setLayoutMargins(0, 0, 0, 0);
    layout->addWidget(m_head);
    m_head->show();
    layout->addSpacing(kMarkGap);
    m_loading->setObjectName("LoadingIcon");
    m_loading->setMinimumWidth(kMarkWidth);
    // A hidden mark keeps its room: the title does not move when a scan stops or starts.
    QSizePolicy policy = m_loading->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_loading->setSizePolicy(policy);
    m_loading->hide();
    layout->addWidget(m_loading);
    layout->addStretch();
}

void ScanTopWidget::setSearching(bool searching)
{
    m_loading->setVisible(searching);
}

bool ScanTopWidget::searching() const
{
    return !m_loading->isHidden();
}

void ScanTopWidget::updateLanguage()
{
    m_head->updateLanguage();
}
