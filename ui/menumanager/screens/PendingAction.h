// What an options screen's delete row leaves pending until the confirmation screen answers.
#pragma once

#include "menumanager/screens/ScreenMsg.h"

class PendingAction {
public:
    void set(int action) { m_action = action; }
    int get() const { return m_action; }
    // Any question answer clears the pending action. The action when the answer confirms
    // it (1); -1 for a refusal or a message that is no answer (which leaves it pending).
    int take(const ScreenMsg *message)
    {
        auto *answer = dynamic_cast<const QuestionResponseMsg *>(message);
        if (!answer)
            return -1;
        const int action = m_action;
        m_action = 0;
        return answer->getAnswer() == 1 ? action : -1;
    }

private:
    int m_action = 0;
};
