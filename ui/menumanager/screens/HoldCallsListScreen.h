// "HoldCallsList": the other calls of the account, one of which the user picks to join the
// base call in a local conference. The base call comes with the message of the first show
// (its id in decimal); each row keeps the id of its own call. Made anew for each choice.
#pragma once

#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/screens/Screen.h"

class ButtonFieldsWidget;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class HoldCallsListScreen : public Screen {
    Q_OBJECT
public:
    class CWCallOnHoldButton : public CWInfoButton {
    public:
        CWCallOnHoldButton(const QString &text, int callId, QWidget *parent = nullptr);
        int callId() const { return m_callId; }

    private:
        int m_callId;
    };

    HoldCallsListScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    ButtonFieldsWidget *list() const { return m_list; }
    int baseCallId() const { return m_baseCallId; }

    void exit() override;
    void moveUp() override;
    void moveDown() override;
    // The base call's end leaves; a listed call's end takes its row away. Always false.
    bool processVoIPEndCall(const uint8_t *payload) override;

public slots:
    void show(ScreenMsg *message) override;
    // Joins the selected row's call with the base call.
    void actionOk() override;
    void actionBack() override;

private:
    void addRow(int callId, int row, const QString &text);
    CWCallOnHoldButton *rowAt(int index) const;

    Label *m_head;
    ButtonFieldsWidget *m_list;
    int m_baseCallId = -1;
};
