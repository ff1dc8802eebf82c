// The information screen: read-only rows "label: value", each value from the configuration
// or from a column of a shared status table, read again every second while the screen runs
// (covered or not). A label of several keys joined by "," gives a row per key, each with
// its part of the value.
#pragma once

#include "menumanager/screens/Screen.h"

class ButtonFieldsWidget;
class Label;
class QTimer;
namespace MenuConfig {
class InfoButtonConfig;
class InfoEnumCfgObj;
class MenuScreen;
}  // namespace MenuConfig

class InfoEnumScreen : public Screen {
    Q_OBJECT
public:
    InfoEnumScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~InfoEnumScreen() override;

    void moveUp() override;
    void moveDown() override;
    ButtonFieldsWidget *fields() const { return m_fields; }
    // Whether the rows are being read again every period (the refresh timer runs).
    bool refreshing() const;
    // "label: value", the label's text from its localisation key.
    static QString rowText(const QString &label, const QString &value);
    // The rest of an expiry (seconds since the system started) as "HH:mm:ss", whole hours.
    static QString expiresText(const QString &value, long uptimeSeconds);

public slots:
    void show(ScreenMsg *msg) override;
    void actionBack() override;

protected:
    // Set by a derived screen: the filter of items whose own filter is empty or "null".
    QString m_defaultFilter;
    int m_refreshPeriodMs = 1000;

private slots:
    void updateParams();

private:
    void buildRows();
    void updateItemRows(const MenuConfig::InfoButtonConfig &item, const QString &label);
    void addRow(int index, const QString &label, const QString &value);
    QString fetchValue(const MenuConfig::InfoButtonConfig &item);
    QString applyValueOptions(const MenuConfig::InfoButtonConfig &item, const QString &value);

    Label *m_head;
    ButtonFieldsWidget *m_fields;
    MenuConfig::InfoEnumCfgObj *m_config;
    QTimer *m_timer;
};
