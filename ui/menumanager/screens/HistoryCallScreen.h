// One list of the call history: all, missed, dialled or answered calls (by the screen
// type), the newest 100 first. The highlighted entry is the history manager's current
// entry for the options, details and contact form; the call keys call it back on the
// account it came in or went out on. Opening the all or missed list clears the count of
// new missed calls.
#pragma once

#include <QList>

#include "history/History.h"
#include "history/HistoryCall.h"
#include "menumanager/screens/EntryCallKeys.h"
#include "menumanager/screens/Screen.h"

class DynamicFields;
class Label;
namespace MenuConfig {
class MenuScreen;
}

class HistoryCallScreen : public Screen {
    Q_OBJECT
public:
    static constexpr unsigned kPageSize = 100;

    HistoryCallScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // The filter of a history screen's type: missed, dialled, answered or else all.
    static HistoryType filterOfType(int type);
    HistoryType filter() const { return m_filter; }
    const QList<HistoryCall> &calls() const { return m_calls; }
    DynamicFields *rows() const { return m_rows; }

    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    void actionRedial() override;
    void actionAccount(int account) override;
    void actionGroupListening() override;
    void moveUp() override;
    void moveDown() override;

    // The current entry's number on its own account; nothing without a number.
    static void callBack(const HistoryCall &call);

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionBack() override;
    void actionOk() override;
    void actionTransfer() override;

private:
    void updateSoftkeys();
    void selectCurrentEntry();

    Label *m_title;
    DynamicFields *m_rows;
    const HistoryType m_filter;
    QList<HistoryCall> m_calls;
    int m_cursor = 0;
    EntryCallKeys m_keys;
};
