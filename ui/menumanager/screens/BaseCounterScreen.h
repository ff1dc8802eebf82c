// The step counter of one numeric setting: the decrease and increase soft keys step the value
// between the bounds of the menu description, the bounds may show a text instead of the
// number, and OK stores the value (the screen stays open); Back leaves without storing. The
// counters of particular settings derive from it. Main thread only.
#pragma once

#include <QString>

#include <string>

#include "menumanager/screens/Screen.h"

class Label;
namespace MenuConfig {
class CounterScreenConfig;
}

class BaseCounterScreen : public Screen {
    Q_OBJECT
public:
    BaseCounterScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    int value() const { return m_value; }
    Label *counterLabel() const { return m_counter; }
    // One configuration line "node param value"; false (with an error line, nothing sent)
    // when the counter has no parameter to store into.
    bool saveValue(const std::string &node, const std::string &param, int value);
    // Decrease at position 1 unless at begin, increase at position 2 unless at end.
    void updateSoftkeys();

public slots:
    // Reads the stored value (kept as it is when missing), then shows it.
    void show(ScreenMsg *msg) override;
    void actionOk() override;
    void actionBack() override;
    void actionIncrease() override;
    void actionDecrease() override;
    void updateLanguage() override;

protected:
    // The begin or end label at a bound that has one, else the number and the unit.
    QString valueText() const;
    void showValue();

    Label *m_head;
    Label *m_counter;
    MenuConfig::CounterScreenConfig *m_config;
    QString m_unit;
    std::string m_node;
    std::string m_param;
    int m_step = 0;
    int m_begin = 0;
    int m_end = 0;
    int m_value = 0;
};
