// Head of the scan lists.
#include "menumanager/screens/ScanTopWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "menumanager/customwidgets/Label.h"

ScanTopWidget::ScanTopWidget(const std::string *label, QWidget *parent)
    : CustomQWidget(parent), m_head(new Label(label, this)), m_loading(new QLabel(this))
{
    setObjectName("TopWidget");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    m_head->setMinimumHeight(50);
    m_head->setLayoutMargins(0, 0, 0, 0);
    layout->addWidget(m_head);
    m_head->show();
    layout->addSpacing(10);
    m_loading->setObjectName("LoadingIcon");
    m_loading->setMinimumWidth(28);
    layout->addWidget(m_loading);
    layout->addStretch();
}

void ScanTopWidget::updateLanguage()
{
    m_head->updateLanguage();
}
