// The details of the current contact: its name, its three numbers and the group it was
// opened from. Read-only.
#pragma once

#include "menumanager/screens/Screen.h"

class Label;
class LabelFieldsWidget;
namespace MenuConfig {
class MenuScreen;
}

class PBInfoScreen : public Screen {
    Q_OBJECT
public:
    PBInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    LabelFieldsWidget *rows() const { return m_rows; }

public slots:
    void show(ScreenMsg *message) override;
    void actionBack() override;

private:
    Label *m_title;
    LabelFieldsWidget *m_rows;
};
