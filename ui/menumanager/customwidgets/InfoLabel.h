// An information row: its label, ": " and the current value of one configuration
// parameter, read again each time the row is shown.
#pragma once

#include <QPushButton>

#include "menumanager/customwidgets/ICWAbstractButton.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace CustomWidgets {

class InfoLabel : public QPushButton, public ICWAbstractButton {
    Q_OBJECT
public:
    // The configuration is copied; the row owns the copy.
    InfoLabel(const MenuConfig::InfoButtonConfig &config, QWidget *parent = nullptr);

    // Label and value again; a missing value is logged and leaves "label: ".
    void updateLanguage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString label() const;

    MenuConfig::InfoButtonConfig m_config;
};

}  // namespace CustomWidgets
