// An on/off settings row bound to one configuration parameter: it shows the stored value
// each time it is shown and writes "true" or "false" the moment it is clicked.
#pragma once

#include <QCheckBox>

#include <string>

#include "menumanager/customwidgets/ICWAbstractButton.h"

class QPushButton;
namespace MenuConfig {
class ConfigObject;
}

namespace CustomWidgets {

class CheckBox : public QCheckBox, public ICWAbstractButton {
    Q_OBJECT
public:
    // Where the text starts in the row, clear of the indicator (placed 24 px in, 28 px wide).
    static constexpr int kTextIndent = 64;

    // config: a check-box configuration of the menu model (not owned).
    CheckBox(MenuConfig::ConfigObject *config, QWidget *parent = nullptr);

public slots:
    void updateLanguage() override;

protected:
    void showEvent(QShowEvent *event) override;
    // The label is marked "selected" with the row's focus: a row's :focus does not reach
    // the label's style rule.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private slots:
    // One configuration event with the state after the click.
    void setConfig();

private:
    void markSelected(bool selected);

    MenuConfig::ConfigObject *m_config;
    std::string m_node;
    std::string m_param;
    const std::string *m_label;
    QPushButton *m_labelButton;
};

}  // namespace CustomWidgets
