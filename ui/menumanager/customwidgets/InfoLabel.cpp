// The information row.
#include "menumanager/customwidgets/InfoLabel.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Joins a label and a configuration value into a button's text. Showing the row and switching the
// language both go through updateLanguage, which rebuilds the whole text from scratch, so nothing
// from an earlier reading is kept.
const char kLogSource[] = "menumanager/customwidgets/InfoLabel";
}

namespace CustomWidgets {

InfoLabel::InfoLabel(const MenuConfig::InfoButtonConfig &config, QWidget *parent) : QPushButton(parent), m_config(config)
{
    setObjectName("infoButton");
}

QString InfoLabel::label() const
{
    // The model's resolved label first; the description's own key when it only kept that.
    const std::string *text = static_cast<const MenuConfig::ConfigObject &>(m_config).label();
    if (!text && !m_config.label().empty())
        text = Localization::instance().value(m_config.label());
    return text ? QString::fromStdString(*text) : QString();
}

void InfoLabel::updateLanguage()
{
    QString shown = label() + ": ";
    try {
        // A throw here skips the append, so the text stays at "label: ".
        shown += QString::fromStdString(RConfiguration::instance().getString(m_config.configNode(), m_config.configParam()));
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
    setText(shown);
}

void InfoLabel::showEvent(QShowEvent *event)
{
    updateLanguage();
    QPushButton::showEvent(event);
}

}  // namespace CustomWidgets
