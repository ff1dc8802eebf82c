// The main window's event dispatch: one UI package at a time, by message type.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "configmanager/ObserverRegistry.h"
#include "database/Monitoring.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "log/Log.h"
#include "database/MonitoringCache.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/MWIController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/led/SysController.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/BaseScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/LDAPContactsScreen.h"
#include "phonebook/PhoneBookManager.h"
#include "tests/TestManager.h"
#include "timedatectl/TimeDateCtl.h"

namespace {
const char kLogSource[] = "menumanager/MenuWindow";
// The account keys: the one command type the window refreshes.
const int kAccountCommands = 3;

// A little-endian field of the payload; fallback when the package is too short for it.
template <typename T>
T field(const MQPackage *package, size_t offset, T fallback = T())
{
    T value = fallback;
    if (package->length >= offset + sizeof(T))
        memcpy(&value, package->payload + offset, sizeof(T));
    return value;
}

// The payload zero-filled up to size bytes: the optional fields a short frame lacks read
// as 0 (the ringing event's early-media flag, a command response's call id).
std::vector<uint8_t> padded(const MQPackage *package, size_t size)
{
    std::vector<uint8_t> bytes(std::max<size_t>(size, package->length), 0);
    memcpy(bytes.data(), package->payload, package->length);
    return bytes;
}

// Offers an event to the stacked screens from the top down until one takes it.
void offer(bool (BaseScreen::*operation)(const uint8_t *), const uint8_t *payload)
{
    ScreenStack::instance().forEach([&](BaseScreen *screen) { return (screen->*operation)(payload); });
}

// The payload bytes a handler of this file reads; the handler chain drops shorter frames of
// other programs already, this keeps packages from any other sender within their bytes.
uint32_t minimumLength(int type)
{
    switch (type) {
    case MQType::callSendInvite: return 5;
    case MQType::callReceiveInvite: return 11;
    case MQType::callEnd: return 8;
    case MQType::callAutoAnswer: return 6;
    case MQType::callTrying:
    case MQType::callRinging:
    case MQType::callTalking:
    case MQType::CallInternalError:
    case MQType::hold: return 4;
    case MQType::callNotifyResponse: return 8;
    case MQType::NotifyBLF: return 2;
    case MQType::notifyConnectionStatus: return 40;
    case MQType::notifyBluetoothUpdateProperties:
    case MQType::notifyBluetoothUpdateConnect:
    case MQType::notifyVPNUpdateConnect: return 4;
    case MQType::volumeInfo: return 8;
    default: return 0;
    }
}
}  // namespace

void MenuWindow::handleEvent(MQPackage *package)
{
    BaseScreen *top = ScreenStack::instance().top();
    const QString topName = top ? top->getName() : QString();
    // Settings still reach their observers under these screens: a dropped notice would be
    // lost for good.
    if ((topName == "UpgradeFW" || topName == "Rebooting") && package->type != MQType::cmNotify) {
        ULOG_DEBUG("[Screen: %s] Ignore %s()", qPrintable(topName), "handleEvent");
    } else {
        ULOG_DEBUG("[Screen: %s] handle event=%s(%d) size=%d", qPrintable(topName),
                   getStringMQType(package->type).c_str(), package->type, static_cast<int>(package->length));
        if (package->length < minimumLength(package->type))
            ULOG_ERROR("Event %d of %u bytes is too short", package->type, package->length);
        else
            dispatch(package);
    }
    delete[] reinterpret_cast<uint8_t *>(package);
    eventGate().release();
}

void MenuWindow::dispatch(const MQPackage *package)
{
    const uint8_t *payload = package->payload;
    CallsManager &calls = CallsManager::getInstance();
    switch (package->type) {
    case MQType::callSendInvite: messageVoIPCallSendInvite(payload); break;
    case MQType::callReceiveInvite: messageVoIPCallReceiveInvite(payload); break;
    case MQType::callEnd: messageVoIPCallEnd(payload); break;
    case MQType::CallInternalError: offer(&BaseScreen::processVoIPInternalError, payload); break;
    case MQType::callAutoAnswer: messageVoIPCallAutoAnswer(payload); break;
    case MQType::callTrying: updateCommands(kAccountCommands); offer(&BaseScreen::processVoIPCallTrying, payload); break;
    case MQType::callRinging:
        updateCommands(kAccountCommands);
        offer(&BaseScreen::processVoIPCallRinging, padded(package, 5).data());
        break;
    case MQType::callTalking: {
        updateCommands(kAccountCommands);
        const int32_t callId = field<int32_t>(package, 0, -1);
        RemoteConference::getInstance().processCall(calls.accountOfCall(callId), callId);
        offer(&BaseScreen::processVoIPCallTalking, payload);
        break;
    }
    case MQType::callChangeCredential:
        updateCommands(kAccountCommands);
        // Three texts of 128 bytes after the call id, each read within its bytes.
        offer(&BaseScreen::processVoIPCallChangeUserInfo, padded(package, 388).data());
        break;
    case MQType::callNotifyResponse:
        updateCommands(kAccountCommands);
        offer(&BaseScreen::processVoIPNotifyResponse, payload);
        break;
    case MQType::CallForwarded: SysController::instance().update(); break;
    case MQType::NotifyBLF: {
        const int16_t id = field<int16_t>(package, 0, -1);
        CommandManager::instance().notifyBLF(&id, CommandManager::BLF);
        break;
    }
    case MQType::NotifyBLFs:
        CommandManager::instance().notifyBLFs(payload, package->length, CommandManager::BLF);
        MonitoringCache::instance().dump();
        break;
    case MQType::notifyCallStatus:
        // {call id, status, 0}; a do-not-disturb notice is only {account, 0} and names no call.
        if (package->length >= 4)
            messageNewCallState(padded(package, 5).data());
        else
            messageNewCallState(nullptr);
        break;
    case MQType::notifyRegStatus:
        SysController::instance().update();
        updateCommands(kAccountCommands);
        break;
    case MQType::notifyVoiceMail: MWIController::instance().notifyVoiceMail(payload, package->length); break;
    case MQType::NotifyDialog:
        ScreenFactory::instance().getBLFPickup()->process(payload);
        // All dialogs (-1) are dropped only by a SIP program that has just started, its
        // Calls table emptied: the calls of an earlier run must leave the screens too.
        if (field<int32_t>(package, 0, 0) == -1)
            ScreenFactory::instance().getCallScreen()->dropGoneCalls();
        break;
    case MQType::hold: updateCommands(kAccountCommands); offer(&BaseScreen::processVoIPCallHold, payload); break;
    case MQType::cmNotify: messageConfigNotify(package); break;
    case MQType::cmUpgradeStatus: messageUpgradeStatus(); break;
    case MQType::ldapChangedCredentials:
        // Only the directory screen on top reads the refilled table; under others it is dropped.
        // A payload of the failure code is the lookup program's failure (see FerrowHandler).
        if (auto *ldap = dynamic_cast<LDAPContactsScreen *>(ScreenStack::instance().top())) {
            if (package->length >= 1 && payload[0] == kLdapSearchFailed)
                ldap->searchFailed(package->length >= 2 && payload[1] == kLdapDirectoryOff);
            else
                ldap->updateContacts();
        }
        break;
    case MQType::rbuContactInfo: PhoneBookManager::instance().processSearchRequest(payload, package->length); break;
    case MQType::remoteBookUpdateResponse:
        ScreenStack::instance().forEach([package](BaseScreen *screen) { return screen->processRemoteBookUpdateResponse(package); });
        break;
    case MQType::notifyChangeDHCPOption2: TimeDateCtl::instance().applyTimezone(); break;
    case MQType::notifyConnectionStatus: messageConnectionStatus(payload); break;
    case MQType::notifyWiFiScanResult: emit wifiScanResultUpdated(); break;
    case MQType::notifyBluetoothUpdateProperties: emit bluetoothPropertiesUpdated(field<int32_t>(package, 0)); break;
    case MQType::notifyBluetoothUpdateConnect: emit bluetoothConnectUpdated(field<int32_t>(package, 0)); break;
    case MQType::notifyVPNUpdateConnect: emit vpnConnectionUpdated(field<int32_t>(package, 0)); break;
    case MQType::volumeInfo: messageVolumeInfo(payload); break;
    case MQType::commandResponse: offer(&BaseScreen::processCommandResponse, padded(package, 8).data()); break;
    default: ULOG_ERROR("Unknown Event: %d", package->type); break;
    }
}

void MenuWindow::messageVoIPCallSendInvite(const uint8_t *payload)
{
    updateCommands(kAccountCommands);
    int32_t callId;
    memcpy(&callId, payload, 4);
    RemoteConference::getInstance().processCall(payload[4] + 1, callId);
    ScreenFactory::instance().getCallScreen()->processVoIPCallSendInvite(payload);
}

void MenuWindow::messageVoIPCallReceiveInvite(const uint8_t *payload)
{
    int32_t callId;
    int32_t delay;
    memcpy(&callId, payload, 4);
    const uint8_t autoAnswer = payload[5];
    memcpy(&delay, payload + 6, 4);
    const uint8_t toneFlag = payload[10];
    const bool answeredAtOnce = autoAnswer != 0 && delay == 0;
    Audio &audio = Audio::getInstance();
    CallsManager &calls = CallsManager::getInstance();
    ScreenStack &stack = ScreenStack::instance();

    if (answeredAtOnce && toneFlag != 0 && !audio.isMuted())
        audio.setMute(1);
    if (calls.getHiddenCallType(callId) == 1)
        calls.setHiddenCallType(callId, 2);
    offer(&BaseScreen::processVoIPCallReceiveInvite, payload);
    updateCommands(kAccountCommands);
    ScreenFactory::instance().getCallScreen()->addIncomingCall(callId);
    if (!stack.isCallScreenOnTop() && !stack.isDialNumberOnTop())
        stack.enterCallScreen(callId, nullptr);
    // The screen rings as it shows; a call the SIP program answers at once does not.
    if (answeredAtOnce) {
        audio.stopTone();
        return;
    }
    if (stack.isDialNumberOnTop() || calls.isCallWaiting())
        audio.playTone(4);
    else if (calls.isRingingOnly())
        audio.playRingtone();
}

void MenuWindow::messageVoIPCallEnd(const uint8_t *payload)
{
    SysController::instance().update();
    updateCommands(kAccountCommands);
    offer(&BaseScreen::processVoIPEndCall, payload);
    int32_t callId;
    memcpy(&callId, payload, 4);
    RemoteConference::getInstance().processCallClosed(callId);
}

void MenuWindow::messageVoIPCallAutoAnswer(const uint8_t *payload)
{
    Audio &audio = Audio::getInstance();
    if (payload[5] != 0 && !audio.isMuted())
        audio.setMute(1);
    audio.selectCallDevice();
    ScreenStack::instance().forEach([](BaseScreen *screen) { return screen->actionAnswerCall(); });
}

void MenuWindow::messageNewCallState(const uint8_t *payload)
{
    ScreenStack &stack = ScreenStack::instance();
    MissedCallsController::instance().checkMissedCalls();
    if (stack.isTop("Transfer"))
        stack.top()->show(nullptr);
    // The local conference follows every state of its calls, with the call screen stacked
    // or not.
    CallScreen *callScreen = ScreenFactory::instance().getCallScreen();
    if (payload && !stack.screens().contains(callScreen))
        callScreen->processNewCallState(payload);
    offer(&BaseScreen::processNewCallState, payload);
    SysController::instance().update();
    updateCommands(kAccountCommands);
}

void MenuWindow::messageConfigNotify(const MQPackage *package)
{
    ObserverToken token = readObserverToken(package->payload, package->length);
    IObserver *observer = ObserverRegistry::instance().find(token);
    if (!observer) {
        ULOG_DEBUG("Notice for observer %llu dropped: it is gone", static_cast<unsigned long long>(token));
        return;
    }
    observer->configNotify(parseObserverKeys(package->payload, package->length));
}

void MenuWindow::messageUpgradeStatus()
{
    if (CallsManager::getInstance().getCallsCount() != 0) {
        MessageSender::instance().respUpgradeStatus(false);
        return;
    }
    if (BaseScreen *top = ScreenStack::instance().top())
        top->processUpgradeStatus();
    MessageSender::instance().respUpgradeStatus(true);
}

void MenuWindow::messageConnectionStatus(const uint8_t *payload)
{
    // The name is read within its 32 bytes, with or without a NUL.
    const std::string iface(reinterpret_cast<const char *>(payload), strnlen(reinterpret_cast<const char *>(payload), 32));
    int32_t status;
    int32_t link;
    memcpy(&status, payload + 32, 4);
    memcpy(&link, payload + 36, 4);
    ULOG_DEBUG("eNetworkConnectionStatus { iface: %s; status: %s(%d); link: %s(%d) }", iface.c_str(),
               status == 1 ? "ready" : "notReady", status, link == 0 ? "up" : "down", link);
    NetworkState &state = Monitoring::instance().getNetworkState();
    state.linkUp = link == 0;
    state.ready = status == 1;
    state.usable = link == 0 && status == 1;
    SysController::instance().update();
    emit wifiConnectionUpdated();
    if (m_testManager && ScreenStack::instance().isTop("TestState")) {
        const std::string path = m_testManager->resultFileName();
        m_testManager->writeResults(path);
        m_testManager->sendResults(path);
    }
}

void MenuWindow::messageVolumeInfo(const uint8_t *payload)
{
    int32_t value;
    memcpy(&value, payload + 4, 4);
    m_volume->setVolume(value & 0xff);
}
