// The system LED's controller. Only its update entry exists so far: the call control calls
// it whenever the call state changes.
#pragma once

class SysController {
public:
    static SysController &instance();
    // Recomputes the system LED from the active events (none are tracked yet: logs only).
    void update();

private:
    SysController() = default;
};
