// The program's log identity, the "EXT" submodule of the expansion console, and the trace
// settings of "config.Trace.Common" and "config.Trace.Quillon" applied to the logger.
// Called on the thread that handles configuration packages.
#pragma once

#include <atomic>

class QuillonLog {
public:
    // The first call sets the identity "Quillon" and adds the submodule "EXT".
    static QuillonLog &instance();

    int getExtSubmodule() const { return m_extSubmodule; }
    // Output from Enable and Mode; without Mode nothing changes and an error is logged.
    void applyCommon();
    // Level flags from Error, Warning, Info, Debug; the submodule's switch from Console
    // (kept on when Console is missing).
    void applyLevels();
    bool isReady() const { return m_levelsApplied && m_outputApplied; }

private:
    QuillonLog();

    std::atomic<bool> m_levelsApplied{false};
    std::atomic<bool> m_outputApplied{false};
    int m_extSubmodule = -1;
};
