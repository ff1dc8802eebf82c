// One word-wrapped, centred line of text ("mainLabel" in the layout "horizontalLayout").
// Built from a localisation pointer it follows a language switch on updateLanguage. Starts
// hidden.
#pragma once

#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"

class QHBoxLayout;
class QLabel;

class Label : public CustomQWidget {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    // text points into Localization (never owned) and may be null.
    Label(const std::string *text, QWidget *parent = nullptr);

    // Shows the text behind the pointer (UTF-8); null changes nothing. The pointer is not kept.
    void setText(const std::string *text);
    void setText(const std::string &text);
    void setLayoutMargins(int left, int top, int right, int bottom);
    // Shows the constructor's text pointer again (nothing when it was null).
    void updateLanguage() override;

    QLabel *mainLabel() const { return m_label; }

private:
    void buildForm();

    QHBoxLayout *m_layout = nullptr;
    QLabel *m_label = nullptr;
    const std::string *m_text = nullptr;
};
