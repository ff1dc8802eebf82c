// The soft-key buttons of the menu description: the plain button (its type, name, label and
// target screen), the function button bound to a hardware key and the keyboard-layout button.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "menumanager/menuconfig/Vocabulary.h"

namespace MenuConfig {

class ButtonConfig {
public:
    ButtonConfig() = default;
    virtual ~ButtonConfig() = default;
    ButtonConfig(const ButtonConfig &) = delete;
    ButtonConfig &operator=(const ButtonConfig &) = delete;

    ButtonType type() const { return m_type; }
    void setType(ButtonType type) { m_type = type; }
    std::string name() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    // The caption in the current language, or null; owned by Localization.
    const std::string *label() const { return m_label; }
    void setLabel(const std::string *label) { m_label = label; }
    // The screen a "_goto", "transfer" or "forward" button opens; empty otherwise.
    const std::string &screen() const { return m_screen; }
    void setScreen(const std::string &screen) { m_screen = screen; }
    std::string typeName() const { return buttonTypeName(m_type); }
    void dump() const;

    static ButtonType typeFromString(const std::string &keyword) { return buttonTypeFromString(keyword); }

private:
    ButtonType m_type = kButtonUnknown;
    std::string m_name;
    const std::string *m_label = nullptr;
    std::string m_screen;
};

// A soft key that runs the function-key command of a hardware key; it has no label.
class FunctionButton : public ButtonConfig {
public:
    Key key() const { return m_key; }
    void setKey(Key key) { m_key = key; }

private:
    Key m_key = kKeyUnknown;
};

// Keyboard layout ids of the layout lists.
enum KeyboardLayout { kLayoutCyrillic = 0, kLayoutDigits = 1, kLayoutLatin = 2 };

// The button that cycles the input line's keyboard layouts; list 0 is for the Russian
// interface, list 1 for the English one.
class KeyBoardLayoutBtnCfg : public ButtonConfig {
public:
    // Parses "ru,en,123" into layout ids and stores them under list, replacing an earlier
    // list. Pieces are taken as written: " en" starts with a blank and names nothing.
    void addLayouts(int list, const std::string &text);
    const std::map<int, std::vector<int>> &layouts() const { return m_layouts; }

private:
    std::map<int, std::vector<int>> m_layouts;
};

}  // namespace MenuConfig
