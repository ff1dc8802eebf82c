// Radio buttons of the settings lists: the plain one with its own label and an action run
// when the user selects it, one that announces its configuration address and value, and
// one that writes a time zone at once.
#pragma once

#include <QRadioButton>

#include <functional>
#include <string>

#include "menumanager/customwidgets/ICWAbstractButton.h"

class QLabel;

namespace CustomWidgets {

class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    // text points into Localization (not owned); null builds no label (logged).
    explicit RadioButton(const std::string *text, QWidget *parent = nullptr);
    explicit RadioButton(const QString &text, QWidget *parent = nullptr);
    // The label's text; empty without a label.
    QString text() const;
    void setActionToggledOn(std::function<void()> action) { m_actionToggledOn = std::move(action); }
    // Clears the check, which an auto-exclusive button does not let a click or setChecked do.
    void uncheck();

protected:
    // Selecting checks the button, then runs the action; the checked one stays as it is.
    void nextCheckState() override;
    void buildLabel(const QString &text);
    // The label is marked "selected" with the row's focus: a row's :focus does not reach
    // the label's style rule.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void markSelected(bool selected);

    QLabel *m_radioLabel = nullptr;
    std::function<void()> m_actionToggledOn;
};

class ConfigRadioButton : public RadioButton, public ICWAbstractButton {
    Q_OBJECT
public:
    ConfigRadioButton(const std::string *text, const std::string &node, const std::string &param,
                      const std::string &value, QWidget *parent = nullptr);

public slots:
    void updateLanguage() override;

signals:
    void configValueUpdated(std::string node, std::string param, std::string value);

private:
    const std::string *m_text;
    std::string m_node;
    std::string m_param;
    std::string m_value;
};

class TimeZoneRadioButton : public RadioButton {
    Q_OBJECT
public:
    TimeZoneRadioButton(const QString &text, const QString &zone, QWidget *parent = nullptr);
    QString timeZone() const { return m_zone; }

protected:
    // The zone is written before the button is checked.
    void nextCheckState() override;

private:
    QString m_zone;
};

}  // namespace CustomWidgets
