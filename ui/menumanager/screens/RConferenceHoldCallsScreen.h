// "RConferenceHoldCalls": the account's calls not yet in a conference, each with a check
// mark, from which the user marks those the conference server takes. The marks live in the
// remote conference's wait list of the account; leaving empties it. Made anew for each
// choice.
#pragma once

#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/screens/Screen.h"

class ButtonFieldsWidget;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class CWCallInfoButton : public FieldButton {
    Q_OBJECT
public:
    CWCallInfoButton(const QString &text, QWidget *parent = nullptr);
    void setCallId(int callId) { m_callId = callId; }
    int callId() const { return m_callId; }

private:
    int m_callId = -1;
};

class RConferenceHoldCallsScreen : public Screen {
    Q_OBJECT
public:
    RConferenceHoldCallsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    ButtonFieldsWidget *list() const { return m_list; }
    int selectedCount() const { return m_selected; }
    // "buttonСonference" while the account's wait list has enough calls, else an empty key.
    void updateConferenceKey();

    void moveUp() override;
    void moveDown() override;
    // Any call's end empties the wait list and leaves. Always false.
    bool processVoIPEndCall(const uint8_t *payload) override;

public slots:
    void show(ScreenMsg *message) override;
    // Marks or unmarks the selected call.
    void actionOk() override;
    void actionBack() override;
    void actionConference() override;
    // Marks every row, or unmarks them all when all are marked.
    void actionSetAll() override;

private:
    // The call into the wait list (true when it is there now) or out of it.
    bool mark(CWCallInfoButton *row, bool marked);
    void showListFull();

    Label *m_head;
    ButtonFieldsWidget *m_list;
    int m_account = -1;
    int m_selected = 0;
    MenuWindow *m_window;
};
