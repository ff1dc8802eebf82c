// The head of the scan lists: the screen's label with a loading mark beside it (a QLabel
// named "LoadingIcon" whose picture the theme gives) while a scan runs. The title stays in
// the middle whether the mark shows or not. Main thread only.
#pragma once

#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"

class Label;
class QLabel;

class ScanTopWidget : public CustomQWidget {
public:
    // label: the localised text pointer of the menu description (may be null). Built with
    // the mark hidden.
    ScanTopWidget(const std::string *label, QWidget *parent);

    Label *head() const { return m_head; }
    QLabel *loadingIcon() const { return m_loading; }
    // The mark shows while the daemon scans.
    void setSearching(bool searching);
    bool searching() const;
    void updateLanguage() override;

private:
    Label *m_head;
    QLabel *m_loading;
};
