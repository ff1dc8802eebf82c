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
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    // An answered call is held; the conference's screen holds or resumes both its calls.
    void actionHold() override;
    // An answered call starts or joins a conference (remote before local); the created
    // local conference's key ends it, as its end key does.
    void actionConference() override;
    // A ringing call opens "Forward" with itself as the call to forward.
    void actionTransfer() override;

    // The names the directory look-up found for the call's number and its diversion.
    QString ldapName() const { return m_ldapName; }
    QString ldapDiversionName() const { return m_ldapDiversionName; }

public slots:
    // The directory look-up's answer for some call: taken when its first number is this
    // call's number; the shown name is then worked out again.
    void changeLDAPName(const Contact &contact);
    // Incoming calls: the answer for the diversion number.
    void changeLDAPDiversion(const Contact &contact);

private:
    bool answer();
    // The local conference from this talking call: join the other call, or dial one.
    void joinLocalConference(int account);
    // The name from the name sources (the directory's name among them), stored in the row.
    void updateName();

    int m_callId;
    int m_type;
    QLabel *m_state;
    QLabel *m_name;
    QLabel *m_number;
    QLabel *m_counter;
    QString m_ldapName;
    QString m_ldapDiversionName;
};
