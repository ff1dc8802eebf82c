// Call and audio keys of the lists that call an entry.
#include "menumanager/screens/EntryCallKeys.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"

// Turns the call and audio keys into an audio mode plus one of the list's actions. Keys that may
// call ask for the number choice first, and if it opens they stop before touching the audio.
// Otherwise the mode is set before the call, so the call starts on the right device.
void EntryCallKeys::offhook()
{
    if (choiceOpened())
        return;
    Audio::getInstance().setMode(AudioMode::Handset);
    m_actions.call();
}

void EntryCallKeys::onhook()
{
    Audio &audio = Audio::getInstance();
    switch (audio.getMode()) {
    case AudioMode::Handset:
        // Remaining calls go hands-free before the list closes.
        if (CallsManager::getInstance().getCallsCount() > 0)
            audio.setMode(AudioMode::Handsfree);
        m_actions.leave();
        break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handsfree); break;
    default: break;
    }
}

void EntryCallKeys::speaker()
{
    if (choiceOpened())
        return;
    Audio &audio = Audio::getInstance();
    // Outside standby the three speaker-related modes only switch or leave, and each returns.
    // Standby and the other modes fall through to hands-free and call the entry.
    if (!audio.isStandby()) {
        switch (audio.getMode()) {
        case AudioMode::Handsfree:
            if (Audio::isOffHook())
                audio.setMode(AudioMode::Handset);
            else
                m_actions.leave();
            return;
        case AudioMode::GroupListening: audio.setMode(AudioMode::Handset); return;
        case AudioMode::Handset: audio.setMode(AudioMode::GroupListening); return;
        default: break;
        }
    }
    audio.setMode(AudioMode::Handsfree);
    m_actions.call();
}

void EntryCallKeys::headset()
{
    if (choiceOpened())
        return;
    Audio &audio = Audio::getInstance();
    // Standby is tested first, so a headset mode left from earlier still leads to a call and not
    // to leaving.
    if (audio.isStandby() || audio.getMode() != AudioMode::Headset) {
        audio.setMode(AudioMode::Headset);
        m_actions.call();
        return;
    }
    if (Audio::isOffHook())
        audio.setMode(AudioMode::Handset);
    else
        m_actions.leave();
}

void EntryCallKeys::makeCall()
{
    if (choiceOpened())
        return;
    Audio &audio = Audio::getInstance();
    // A mode already in use is kept for the call.
    if (audio.isStandby())
        audio.selectCallDevice();
    m_actions.call();
}

void EntryCallKeys::groupListening()
{
    Audio &audio = Audio::getInstance();
    // Each pair swaps both ways; hands-free and other modes stay unchanged.
    switch (audio.getMode()) {
    case AudioMode::Handset: audio.setMode(AudioMode::GroupListening); break;
    case AudioMode::Headset: audio.setMode(AudioMode::GroupListeningHeadset); break;
    case AudioMode::GroupListening: audio.setMode(AudioMode::Handset); break;
    case AudioMode::GroupListeningHeadset: audio.setMode(AudioMode::Headset); break;
    default: break;
    }
}
