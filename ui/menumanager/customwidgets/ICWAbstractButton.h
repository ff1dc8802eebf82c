// A configuration-bound button of a list: the list refreshes its texts after a language
// switch through this interface (rows are reached by dynamic_cast).
#pragma once

class ICWAbstractButton {
public:
    // Shows the button's texts again from its localisation pointers.
    virtual void updateLanguage() = 0;

protected:
    // Never deleted through this interface.
    ~ICWAbstractButton() = default;
};
