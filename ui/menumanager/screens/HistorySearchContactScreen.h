// The search in the call history: the newest 100 entries of every kind on entry, then the
// entries of any kind whose number or name contains the typed text (all of them). A result
// is called back on its own account, or handed to a prepared transfer by the hook and the
// audio keys.
#pragma once

#include <QList>

#include "history/HistoryCall.h"
#include "menumanager/screens/SearchContactScreen.h"

class HistorySearchWidget;

class HistorySearchContactScreen : public SearchContactScreen {
    Q_OBJECT
public:
    HistorySearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void inputKey(char key) override;
    virtual void setCalls(const QList<HistoryCall> &calls);

    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    void actionGroupListening() override;
    void moveUp() override;
    void moveDown() override;
    HistorySearchWidget *callsWidget() const { return m_calls; }

public slots:
    void show(ScreenMsg *message) override;
    void actionBackspace() override;
    void actionTransfer() override;

private:
    void search();
    void updateSoftkeys();
    // In transfer mode: the result is the transfer's target, then the audio follows the
    // calls that remain. Out of it nothing happens.
    void transferAndSettleAudio();

    HistorySearchWidget *m_calls;
};
