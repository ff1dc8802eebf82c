// A widget that edits one configuration parameter: the menu screen asks every row of its
// list for the value it shows when it saves (rows are reached by dynamic_cast).
#pragma once

#include <string>

class IConfigParam {
public:
    // Fills in the node path, the parameter name and the value the widget shows now.
    virtual void getConfigParam(std::string &node, std::string &param, std::string &value) = 0;

protected:
    // Never deleted through this interface.
    ~IConfigParam() = default;
};
