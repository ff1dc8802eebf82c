// The radio buttons.
#include "menumanager/customwidgets/RadioButtons.h"

#include <QHBoxLayout>
#include <QLabel>

#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/StyleManager.h"

namespace {
// Builds radio buttons whose caption is a child QLabel and whose action runs on a user's
// selection. A click reaches nextCheckState(), which checks the button and calls the stored
// action; the derived buttons set that action to emit a configuration value or to send a time
// zone. Focus changes are passed to the label as a style property.
const char kLogSource[] = "customwidgets/RadioButton";
}

namespace CustomWidgets {

RadioButton::RadioButton(const std::string *text, QWidget *parent) : QRadioButton(parent)
{
    m_actionToggledOn = [] { ULOG_DEBUG("Default action (Ignore)"); };
    if (!text) {
        ULOG_ERROR("%s(): Text is null", "RadioButton");
        return;
    }
    buildLabel(QString::fromStdString(*text));
}

RadioButton::RadioButton(const QString &text, QWidget *parent) : QRadioButton(parent)
{
    m_actionToggledOn = [] { ULOG_DEBUG("Default action (Ignore)"); };
    buildLabel(text);
}

void RadioButton::buildLabel(const QString &text)
{
    auto *layout = new QHBoxLayout(this);
    // Clear of the indicator, which the theme places 24 px in and draws 28 px wide.
    layout->setContentsMargins(64, 0, 20, 0);
    m_radioLabel = new QLabel(text, this);
    m_radioLabel->setObjectName("radioLabel");
    layout->addWidget(m_radioLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void RadioButton::focusInEvent(QFocusEvent *event)
{
    QRadioButton::focusInEvent(event);
    markSelected(true);
}

void RadioButton::focusOutEvent(QFocusEvent *event)
{
    QRadioButton::focusOutEvent(event);
    markSelected(false);
}

void RadioButton::markSelected(bool selected)
{
    if (m_radioLabel)
        StyleManager::setStyleProperty(m_radioLabel, "selected", selected);
}

// Exclusivity goes back on so that the next selection clears the siblings again. The action does
// not run, since nextCheckState() is bypassed.
void RadioButton::uncheck()
{
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
}

// Hides the base class's text(), which is not virtual: the caption is kept in the label alone, so
// a call through a QRadioButton pointer does not see it.
QString RadioButton::text() const
{
    return m_radioLabel ? m_radioLabel->text() : QString();
}

// Qt calls this for a click, not for setChecked(), so checking a button from code to show a stored
// setting runs no action.
void RadioButton::nextCheckState()
{
    if (isChecked())
        return;
    setChecked(true);
    if (m_actionToggledOn)
        m_actionToggledOn();
}

ConfigRadioButton::ConfigRadioButton(const std::string *text, const std::string &node, const std::string &param,
                                     const std::string &value, QWidget *parent)
    : RadioButton(text, parent), m_text(text), m_node(node), m_param(param), m_value(value)
{
    setActionToggledOn([this] { emit configValueUpdated(m_node, m_param, m_value); });
}

void ConfigRadioButton::updateLanguage()
{
    // The string is read again through the pointer kept since construction, so it must outlive the
    // button.
    if (m_text && m_radioLabel)
        m_radioLabel->setText(QString::fromStdString(*m_text));
}

TimeZoneRadioButton::TimeZoneRadioButton(const QString &text, const QString &zone, QWidget *parent)
    : RadioButton(text, parent), m_zone(zone)
{
    setActionToggledOn([this] {
        ConfigEvent::sendOne("config.System.Time.NTP", "Timezone", m_zone.toStdString());
    });
}

// The reverse order of the base class: while the action runs, this button is still unchecked.
void TimeZoneRadioButton::nextCheckState()
{
    if (isChecked())
        return;
    // Written first, then checked.
    m_actionToggledOn();
    setChecked(true);
}

}  // namespace CustomWidgets
