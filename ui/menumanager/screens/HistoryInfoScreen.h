// The details of the current history entry: name, number, date and time, duration,
// account and the reason the call ended. Read-only.
#pragma once

#include "menumanager/screens/Screen.h"

class Label;
class LabelFieldsWidget;
namespace MenuConfig {
class MenuScreen;
}

class HistoryInfoScreen : public Screen {
    Q_OBJECT
public:
    HistoryInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    LabelFieldsWidget *rows() const { return m_rows; }

public slots:
    void show(ScreenMsg *message) override;
    void actionBack() override;

private:
    Label *m_title;
    LabelFieldsWidget *m_rows;
};
