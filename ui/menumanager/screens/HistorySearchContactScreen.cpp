// Call history search.
#include "menumanager/screens/HistorySearchContactScreen.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/screens/EntryCallKeys.h"
#include "menumanager/screens/HistoryCallScreen.h"

namespace {
// Searches the call history as the user types and lets a result be called, transferred to or
// opened in the options. Each change of the text runs search, which replaces the results through
// setCalls and then renews the softkeys. updateSoftkeys also passes the highlighted result to the
// history manager for the options screen, while calling and transferring read it directly from the
// widget. The audio keys set the mode first and then call, or finish a transfer that is under way.
const char kLogSource[] = "menumanager/screens/HistorySearchContactScreen";
}

HistorySearchContactScreen::HistorySearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SearchContactScreen(config, window),
      m_calls(new HistorySearchWidget(window ? window->getMainWidget() : nullptr))
{
    // m_search and m_calls name the same widget: the inherited key handling works through the
    // first, and the history results need the second.
    m_search = m_calls;
    setMainWidget(m_calls);
    connect(m_calls, &HistorySearchWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
}

// Begins with the first page of the whole history, whatever list the search was opened from.
void HistorySearchContactScreen::show(ScreenMsg *message)
{
    setCalls(HistoryManager::instance().getHistory().getPage(0, HistoryCallScreen::kPageSize, All));
    BaseScreen::show(message);
}

// The count and the rows are set together, because updateSoftkeys relies on the count to know
// whether there is a result.
void HistorySearchContactScreen::setCalls(const QList<HistoryCall> &calls)
{
    m_resultCount = calls.size();
    m_calls->setCalls(calls);
}

void HistorySearchContactScreen::search()
{
    setCalls(HistoryManager::instance().getHistory().search(m_search->text()));
    updateSoftkeys();
}

// The base enters the key first, so the search already sees the new text.
void HistorySearchContactScreen::inputKey(char key)
{
    SearchContactScreen::inputKey(key);
    search();
}

void HistorySearchContactScreen::actionBackspace()
{
    m_search->backspace();
    search();
}

void HistorySearchContactScreen::moveUp()
{
    SearchContactScreen::moveUp();
    updateSoftkeys();
}

void HistorySearchContactScreen::moveDown()
{
    SearchContactScreen::moveDown();
    updateSoftkeys();
}

// When updateLineSoftkeys has dealt with the keys, or there are no results, the manager's current
// entry stays as it was. Otherwise it follows the highlighted result, so that the options act on
// it.
void HistorySearchContactScreen::updateSoftkeys()
{
    if (updateLineSoftkeys() || m_resultCount < 1)
        return;
    HistoryManager::instance().setCurrentCall(m_calls->currentCall());
    setSoftkey(0, "buttonBack");
    setSoftkey(1, QString());
    setSoftkey(2, "buttonHistoryOptions");
    setSoftkey(3, "buttonMakeCall");
}

void HistorySearchContactScreen::actionMakeCall()
{
    // The highlighted result, also while the line has the focus: the number and the account
    // come from the same entry.
    const HistoryCall call = m_calls->currentCall();
    if (call.getNumber().isEmpty()) {
        ULOG_ERROR("Number not found. Can't call!");
        return;
    }
    // Only standby needs a device to be chosen; a mode set by one of the audio keys is kept.
    if (Audio::getInstance().isStandby())
        Audio::getInstance().selectCallDevice();
    makeCall(call.getNumber(), static_cast<int>(call.getAccount()));
}

void HistorySearchContactScreen::actionTransfer()
{
    CallsManager::getInstance().transferToNumber(m_calls->currentCall().getNumber().toStdString());
}

// Does nothing outside transfer mode. The calls are counted after the transfer, since it may end
// some: if any remain, a call device is selected, otherwise the audio is brought to its standby
// state.
void HistorySearchContactScreen::transferAndSettleAudio()
{
    CallsManager &calls = CallsManager::getInstance();
    if (!calls.isTransferMode())
        return;
    actionTransfer();
    if (calls.getCallsCount() != 0)
        Audio::getInstance().selectCallDevice();
    else
        Audio::getInstance().updateStandbyMode();
}

// Calls only when the handset was not already in use, so a repeated event does not dial twice.
bool HistorySearchContactScreen::actionOffhook(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    if (audio.getMode() != AudioMode::Handset) {
        audio.setMode(AudioMode::Handset);
        actionMakeCall();
    }
    return true;
}

// Hanging up during a transfer confirms it if the highlighted result has a number. Outside
// transfer mode nothing is dialled, and the sound just moves to a call device.
bool HistorySearchContactScreen::actionOnhook()
{
    Audio &audio = Audio::getInstance();
    if (audio.getMode() == AudioMode::Handset && CallsManager::getInstance().isTransferMode()) {
        if (!m_calls->currentCall().getNumber().isEmpty())
            actionTransfer();
    } else if (audio.getMode() == AudioMode::GroupListening) {
        audio.setMode(AudioMode::Handsfree);
    }
    // Tested after the transfer, which may have put the audio in standby; then no device is
    // selected.
    if (!audio.isStandby())
        audio.selectCallDevice();
    return true;
}

// In hands-free mode the key completes a transfer and otherwise does nothing. With the handset in
// use it switches group listening on and off; from other modes it turns the speaker on and calls
// the result.
bool HistorySearchContactScreen::actionSpeaker(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handsfree: transferAndSettleAudio(); break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handset); break;
    case AudioMode::Handset: audio.setMode(AudioMode::GroupListening); break;
    default:
        audio.setMode(AudioMode::Handsfree);
        actionMakeCall();
        break;
    }
    return true;
}

// The first press selects the headset and calls; a press with the headset already in use only
// completes a transfer.
bool HistorySearchContactScreen::actionHeadset(BaseScreen *)
{
    Audio &audio = Audio::getInstance();
    if (audio.getMode() == AudioMode::Headset) {
        transferAndSettleAudio();
    } else {
        audio.setMode(AudioMode::Headset);
        actionMakeCall();
    }
    return true;
}

void HistorySearchContactScreen::actionGroupListening()
{
    EntryCallKeys::groupListening();
}
