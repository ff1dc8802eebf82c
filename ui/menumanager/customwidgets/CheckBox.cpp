// The check-box row.
#include "menumanager/customwidgets/CheckBox.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "configmanager/RConfiguration.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/ForwardSetting.h"
#include "menumanager/StyleManager.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace CustomWidgets {

// Ties a check box to one node and parameter: the constructor copies the address from the
// configuration, showEvent loads the stored value into the box, and a click sends the new state
// through ConfigEvent unless ForwardSetting refuses it. The text sits on a child button, which
// also carries the focus mark. A configuration that is null or no MenuScreen leaves the address
// empty.
CheckBox::CheckBox(MenuConfig::ConfigObject *config, QWidget *parent)
    : QCheckBox(parent), m_config(config), m_label(config ? config->label() : nullptr), m_labelButton(new QPushButton(this))
{
    if (auto *box = dynamic_cast<MenuConfig::MenuScreen *>(config)) {
        m_node = box->configNode();
        m_param = box->configParam();
    }
    // clicked follows a user's click but not setChecked, so loading the value in showEvent or
    // undoing a refused click does not write anything back.
    connect(this, &QCheckBox::clicked, this, &CheckBox::setConfig);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName("boxLayout");
    layout->setSpacing(0);
    layout->setContentsMargins(kTextIndent, 0, 20, 0);
    m_labelButton->setObjectName("checkBoxLabel");
    m_labelButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The row takes the clicks; the label only shows the text.
    m_labelButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_labelButton->setFocusPolicy(Qt::NoFocus);
    m_labelButton->setText(m_label ? QString::fromStdString(*m_label) : QString());
    layout->addWidget(m_labelButton);
}

void CheckBox::setConfig()
{
    // Qt has already toggled the box when clicked arrives, so isChecked is the new state, and a
    // refusal has to flip it back.
    const std::string value = isChecked() ? "true" : "false";
    if (ForwardSetting::refused(m_node, m_param, value)) {
        setChecked(!isChecked());
        return;
    }
    ConfigEvent::sendOne(m_node, m_param, value);
}

void CheckBox::showEvent(QShowEvent *event)
{
    QCheckBox::showEvent(event);
    const std::optional<bool> value = RConfiguration::optionalBool(m_node, m_param);
    // A parameter without a value shows as off.
    setChecked(value && *value);
}

void CheckBox::focusInEvent(QFocusEvent *event)
{
    QCheckBox::focusInEvent(event);
    markSelected(true);
}

void CheckBox::focusOutEvent(QFocusEvent *event)
{
    QCheckBox::focusOutEvent(event);
    markSelected(false);
}

void CheckBox::markSelected(bool selected)
{
    StyleManager::setStyleProperty(m_labelButton, "selected", selected);
}

void CheckBox::updateLanguage()
{
    if (m_label)
        m_labelButton->setText(QString::fromStdString(*m_label));
}

}  // namespace CustomWidgets
