// A request to write settings, sent to the main window as a Qt event (type 1000): lines of
// node, TAB, parameter, TAB, value and a line feed, ended by one NUL once finished.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "menumanager/CustomEvent.h"

class ConfigEventData {
public:
    ConfigEventData(int32_t flag, char separator) : m_flag(flag), m_separator(separator) {}

    // The text's length, its final NUL counted.
    int getSize() const { return static_cast<int>(m_text.size()); }
    char getSeparator() const { return m_separator; }
    int32_t getFlag() const { return m_flag; }
    const std::string &getText() const { return m_text; }
    void setText(const std::string &text) { m_text = text; }

private:
    int32_t m_flag;  // given by the maker; not sent further
    char m_separator;
    std::string m_text;
};

class ConfigEvent : public CustomEvent {
public:
    ConfigEvent(int type, int32_t flag);

    // Appends one line. TAB, line feed and backslash inside a field are escaped, so that a
    // value cannot end its line or field early.
    void add(const std::string &node, const std::string &param, const std::string &value);
    // Appends the NUL and fixes the text; once, after the last add.
    void finish();
    // A write of one setting: the event of that one line, made and sent.
    static void sendOne(const std::string &node, const std::string &param, const std::string &value);
    const ConfigEventData &getData() const { return m_data; }

private:
    std::ostringstream m_builder;
    ConfigEventData m_data;
};
