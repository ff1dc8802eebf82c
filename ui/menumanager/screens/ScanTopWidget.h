// The head of the scan lists: the screen's label with a loading mark beside it (a QLabel
// named "LoadingIcon" that the theme draws), centred. Main thread only.
#pragma once

#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"

class Label;
class QLabel;

class ScanTopWidget : public CustomQWidget {
public:
    // label: the localised text pointer of the menu description (may be null).
    ScanTopWidget(const std::string *label, QWidget *parent);

    Label *head() const { return m_head; }
    QLabel *loadingIcon() const { return m_loading; }
    void updateLanguage() override;

private:
    Label *m_head;
    QLabel *m_loading;
};
