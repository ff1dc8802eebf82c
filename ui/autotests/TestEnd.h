// Steps run after the last test and before exit() destroys the statics: the program's
// threads that tests start and never stop per test (the UI chain) are ended here, so that
// none of them handles a late frame with objects already gone.
#pragma once

#include <functional>
#include <vector>

namespace ui_test {

inline std::vector<std::function<void()>> &testEndSteps()
{
    static auto *steps = new std::vector<std::function<void()>>;  // outlives exit()
    return *steps;
}

// Later steps run first, as exit handlers do.
inline void atTestEnd(std::function<void()> step)
{
    testEndSteps().push_back(std::move(step));
}

inline void runTestEnd()
{
    std::vector<std::function<void()>> &steps = testEndSteps();
    while (!steps.empty()) {
        std::function<void()> step = std::move(steps.back());
        steps.pop_back();
        step();
    }
}

}  // namespace ui_test
