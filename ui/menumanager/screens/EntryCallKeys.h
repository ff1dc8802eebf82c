// The call and audio keys of the lists whose entries are called (phonebook lists and
// searches, the number choice, the call history): which audio mode each key sets and when
// it calls the entry, opens the number choice or leaves the list. The list supplies the
// three actions; every key counts as handled. Main thread only.
#pragma once

#include <functional>

class EntryCallKeys {
public:
    struct Actions {
        // Opens the number choice when the entry has several numbers; true when it opened.
        // Empty: the list has no choice.
        std::function<bool()> openChoice;
        // Calls the entry (the list logs when it has nothing to call).
        std::function<void()> call;
        std::function<void()> leave;
    };

    explicit EntryCallKeys(Actions actions) : m_actions(std::move(actions)) {}

    void offhook();
    // Handset down: the handset's call goes hands-free and the list closes.
    void onhook();
    void speaker();
    void headset();
    // Make-call and OK: in standby the hook decides the device.
    void makeCall();
    // Handset or headset with the speaker, and back.
    static void groupListening();

private:
    bool choiceOpened() const { return m_actions.openChoice && m_actions.openChoice(); }

    Actions m_actions;
};
