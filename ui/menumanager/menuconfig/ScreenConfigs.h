// The typed screen configurations: what particular screen types read besides the menu
// screen's label, soft keys and configuration address. Localised fields point into
// Localization (null when not given or not found); plain texts are owned copies.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "menumanager/menuconfig/ConfigObject.h"

namespace MenuConfig {

// A check box over the inherited configuration address.
class CheckBoxScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;
};

// The counters (brightness, backlight time, volume, transparency).
class CounterScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    int begin() const { return m_begin; }
    void setBegin(int begin) { m_begin = begin; }
    int end() const { return m_end; }
    void setEnd(int end) { m_end = end; }
    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }
    const std::string *beginLabel() const { return m_beginLabel; }
    void setBeginLabel(const std::string *label) { m_beginLabel = label; }
    const std::string *endLabel() const { return m_endLabel; }
    void setEndLabel(const std::string *label) { m_endLabel = label; }

private:
    int m_begin = 0;
    int m_end = 0;
    int m_step = 0;
    const std::string *m_beginLabel = nullptr;
    const std::string *m_endLabel = nullptr;
};

// An input line with its advisory pattern.
class InputScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    std::string regexp() const { return m_regexp; }
    void setRegexp(const std::string &regexp) { m_regexp = regexp; }

private:
    std::string m_regexp;
};

class QuestionScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    const std::string *question() const { return m_question; }
    void setQuestion(const std::string *question) { m_question = question; }

private:
    const std::string *m_question = nullptr;
};

// A question whose confirmation runs a program with fixed arguments (never through a shell).
class CommandQuestionScreenConfig : public QuestionScreenConfig {
public:
    using QuestionScreenConfig::QuestionScreenConfig;

    std::string command() const { return m_command; }
    void setCommand(const std::string &command) { m_command = command; }

private:
    std::string m_command;
};

// One choice of a radio list.
class RadioItem {
public:
    RadioItem() = default;
    RadioItem(int position, const std::string &value, const std::string *label)
        : m_position(position), m_label(label), m_value(value)
    {
    }

    // The item's place in the description's order, from 0.
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    const std::string *label() const { return m_label; }
    void setLabel(const std::string *label) { m_label = label; }
    // The configuration value choosing the item writes.
    std::string value() const { return m_value; }
    void setValue(const std::string &value) { m_value = value; }

private:
    int m_position = -1;
    const std::string *m_label = nullptr;
    std::string m_value;
};

class RadioButtonScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    // Keyed by the item's name in the description.
    const std::map<std::string, RadioItem> &items() const { return m_items; }
    // Replaces an item already stored under key.
    void addItem(const std::string &key, const RadioItem &item) { m_items[key] = item; }

private:
    std::map<std::string, RadioItem> m_items;
};

class TimeZoneScreen : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    const std::string &country() const { return m_country; }
    void setCountry(const std::string &country) { m_country = country; }

private:
    std::string m_country;
};

// A screen that shows one localised message.
class MessageScreenConfig : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    const std::string *text() const { return m_text; }
    void setText(const std::string *text) { m_text = text; }

private:
    const std::string *m_text = nullptr;
};

class UpgradeScreenConfig : public MessageScreenConfig {
public:
    using MessageScreenConfig::MessageScreenConfig;
};

class RebootingScreenConfig : public MessageScreenConfig {
public:
    using MessageScreenConfig::MessageScreenConfig;
};

// One group of rows of an information screen: either bound to a configuration address or
// to a column of a status table (with the localised names of its raw values).
class InfoButtonConfig : public MenuScreen {
public:
    InfoButtonConfig() = default;
    InfoButtonConfig(const InfoButtonConfig &other);

    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    // The description's label as written (a localisation key, not resolved here).
    const std::string &label() const { return m_label; }
    void setLabel(const std::string &label) { m_label = label; }
    std::string dataTable() const { return m_dataTable; }
    void setDataTable(const std::string &table) { m_dataTable = table; }
    std::string dataColumn() const { return m_dataColumn; }
    void setDataColumn(const std::string &column) { m_dataColumn = column; }
    std::string dataFilter() const { return m_dataFilter; }
    void setDataFilter(const std::string &filter) { m_dataFilter = filter; }
    std::string valueOpts() const { return m_valueOpts; }
    void setValueOpts(const std::string &opts) { m_valueOpts = opts; }
    std::string valueLocale() const { return m_valueLocale; }
    void setValueLocale(const std::string &locale) { m_valueLocale = locale; }

private:
    int m_row = 0;
    std::string m_label;
    std::string m_dataTable;
    std::string m_dataColumn;
    std::string m_dataFilter;
    std::string m_valueOpts;
    std::string m_valueLocale;
};

class InfoEnumCfgObj : public MenuScreen {
public:
    using MenuScreen::MenuScreen;

    // In the description's order.
    const std::vector<InfoButtonConfig> &items() const { return m_items; }
    void addConfigItem(int row, const std::string &label, const std::string &dataFromConfig);
    void addTableItem(int row, const std::string &label, const std::string &column, const std::string &filter,
                      const std::string &table, const std::string &valueOpts, const std::string &valueLocale);

private:
    std::vector<InfoButtonConfig> m_items;
};

}  // namespace MenuConfig
