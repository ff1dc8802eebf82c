// "Transfer": where an answered call goes. With other calls of its account on hold it lists
// them, and the chosen one is joined with the call (attended transfer); otherwise, or on the
// layout key, it is the forward screen's number entry (blind transfer, or the consultation
// call). Made anew for each transfer.
#pragma once

#include <QList>
#include <QPointer>

#include "calls/CallEntity.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/Forward.h"

class HoldContactsFields;

class Transfer : public Forward {
    Q_OBJECT
public:
    Transfer(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~Transfer() override;

    QString getName() const override;
    HoldContactsFields *holdList() const { return m_holdList; }
    bool isHoldListShown() const;
    // A transfer call is set and its account has another call on hold.
    bool hasHeldCallsForTransfer();
    // The selected held call becomes the target and the transfer is sent.
    void transferToSelected();

    // Audio keys as on the forward screen, with the list's transfer for actionTransfer.
    bool actionOnhook() override;
    void actionMakeCall() override;
    void moveUp() override;
    void moveDown() override;
    // Ignored while the list is shown.
    void pressDigit(char digit) override;
    void actionTransfer() override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    // From the list to the number entry.
    void actionLayoutDialTransfer() override;

private:
    void showHoldList();
    void fillHoldList();

    QPointer<HoldContactsFields> m_holdList;
    QList<CallEntity> m_listed;
};
