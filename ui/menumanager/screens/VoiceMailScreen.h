// Voice mail per account: VoiceMailScreen lists the enabled accounts (one VoiceMailButton
// row per child of its menu node) and dials the selected account's voice-mail number with
// the call keys, or opens the screen where that number is entered when none is set;
// VoiceMailInfoScreen shows one account's four message counts.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "menumanager/screens/MenuState.h"

class ButtonFieldsWidget;
class Label;

class VoiceMailScreen : public MenuState {
    Q_OBJECT
public:
    VoiceMailScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~VoiceMailScreen() override;

    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    // An account's Enable changed: the rows are made again.
    void configNotify(const ObserverKeyList &keys) override;

    // One row per child whose account is enabled, at the child's place in the tree.
    void fillRows();
    // Info and Call only while there is a row.
    void updateSoftkeys();
    // mode: the audio mode to call in; 255 lets the hook choose.
    void processMakeCall(uint8_t mode);
    void selectAudio(uint8_t mode);

private:
    static std::vector<int> enabledAccounts();

    std::list<std::string> m_keys;
    // The enabled accounts the rows were made for.
    std::vector<int> m_rowsFor;
};

class VoiceMailInfoScreen : public Screen {
    Q_OBJECT
public:
    VoiceMailInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    int account() const { return m_account; }
    void moveUp() override;
    void moveDown() override;

public slots:
    // The rows are read anew at each show.
    void show(ScreenMsg *msg) override;
    void actionBack() override;

private:
    Label *m_head;
    ButtonFieldsWidget *m_fields;
    int m_account;
};
