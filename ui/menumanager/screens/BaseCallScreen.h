// The screen of one call on the call screen: incoming (3), answered (4) or outgoing (5), or
// the local conference (6). Shows the call's name, number and state and the "%1/%2" position
// among the calls, and acts on the call for the keys the call screen passes on.
#pragma once

#include "menumanager/screens/BaseScreen.h"
#include "phonebook/Contact.h"

class QLabel;

class BaseCallScreen : public BaseScreen {
    Q_OBJECT
public:
    BaseCallScreen(int callId, int type, QWidget *window);

    QString getName() const override;
    int getType() const override { return m_type; }
    void setType(int type);
    int getCallId() const { return m_callId; }
    void show(ScreenMsg *message) override;

    // position is 1-based; the label is hidden below two calls.
    void setCallCounter(int position, int total);
    // Reads the call's name, number and state again from the calls cache.
    void refresh();

    // An incoming call is answered: the tone stops first, and a returned call becomes an
    // ordinary one before the answer goes.
    bool actionAnswerCall() override;
    bool actionOffhook() override;
    bool actionOnhook() override;
    // An answered call is held.
    bool actionHold() override;

public slots:
    // The directory look-up's name for this call's number.
    void changeLDAPName(const Contact &contact);

private:
    bool answer();

    int m_callId;
    int m_type;
    QLabel *m_state;
    QLabel *m_name;
    QLabel *m_number;
    QLabel *m_counter;
};
