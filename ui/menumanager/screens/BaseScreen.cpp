// Screen interface defaults.
#include "menumanager/screens/BaseScreen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/EventSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"

namespace {
const char kLogSource[] = "menumanager/screens/BaseScreen";
}  // namespace

// The screen has no QObject parent, so no parent deletes it. The audio object is shared and not
// owned.
BaseScreen::BaseScreen() : QObject(nullptr), m_audio(&Audio::getInstance()) {}

BaseScreen::~BaseScreen()
{
    // A QPointer turns null when its widget is destroyed elsewhere, and deleting null does
    // nothing. Areas that went down with the window are therefore not deleted twice.
    delete m_top.data();
    delete m_main.data();
    delete m_bottom.data();
    // The connections end in QObject's destructor, after "destroyed" (the screen stack
    // listens for it).
}

QString BaseScreen::getName() const
{
    // A screen that does not override this appears as "unknown" in the log lines of ignore.
    return "unknown";
}

int BaseScreen::getType() const
{
    return noType;
}

QString BaseScreen::getLabel() const
{
    return QString();
}

void BaseScreen::enter(ScreenMsg *message)
{
    // Ownership of message passes on to show, which deletes it. An override that does not call
    // show has to delete the message itself.
    show(message);
}

void BaseScreen::exit()
{
    hide();
}

void BaseScreen::show(ScreenMsg *message)
{
    // The message is gone from here on, so an override must read what it needs from it before
    // calling this method.
    delete message;
    m_shown = true;
    // An area may be unset or already destroyed, hence the test of each. Raising puts it above
    // sibling widgets that share the same parent.
    for (CustomQWidget *area : {m_top.data(), m_main.data(), m_bottom.data()}) {
        if (area) {
            area->show();
            area->raise();
        }
    }
}

void BaseScreen::hide()
{
    // The widgets are only hidden, not deleted, so a later show brings back the same ones with
    // their contents.
    m_shown = false;
    for (CustomQWidget *area : {m_top.data(), m_main.data(), m_bottom.data()})
        if (area)
            area->hide();
}

void BaseScreen::updateLanguage()
{
    // Hidden areas are updated too, so a screen lower in the stack has its new texts before it is
    // shown again.
    for (CustomQWidget *area : {m_top.data(), m_main.data(), m_bottom.data()})
        if (area)
            area->updateLanguage();
}

bool BaseScreen::ignore(const char *function) const
{
    // getName is virtual, so the line names the derived screen. The temporary from toUtf8 lives
    // until the whole log statement ends, which keeps constData valid.
    ULOG_DEBUG("%s(): [Screen: %s] Ignore", function, getName().toUtf8().constData());
    return false;
}

QLabel *BaseScreen::addLine(const QString &objectName)
{
    // The body is made hidden and becomes visible with show. When a screen has set its own main
    // widget, that one is used instead and must already have a layout, because the label is added
    // to it below.
    if (!m_main) {
        auto *body = new CustomQWidget;
        new QVBoxLayout(body);
        body->hide();
        setMainWidget(body);
    }
    // The body owns the label, so the returned pointer is valid only as long as the body. Lines
    // appear from top to bottom in the order of the calls.
    auto *label = new QLabel(m_main);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(20);
    label->setFont(font);
    m_main->layout()->addWidget(label);
    return label;
}

// In each of these defaults __func__ gives the name of the enclosing method, so the log tells
// which key or event was not handled.
bool BaseScreen::actionOffhook(BaseScreen *) { return ignore(__func__); }
bool BaseScreen::actionOnhook() { return ignore(__func__); }
bool BaseScreen::actionSpeaker(BaseScreen *) { return ignore(__func__); }
bool BaseScreen::actionHeadset(BaseScreen *) { return ignore(__func__); }
bool BaseScreen::actionAnswerCall() { return ignore(__func__); }
void BaseScreen::actionMakeCall() { ignore(__func__); }
void BaseScreen::actionRedial() { ignore(__func__); }
void BaseScreen::actionGroupListening() { ignore(__func__); }
void BaseScreen::moveUp() { ignore(__func__); }
void BaseScreen::moveDown() { ignore(__func__); }
void BaseScreen::moveLeft() { ignore(__func__); }
void BaseScreen::moveRight() { ignore(__func__); }

bool BaseScreen::processVoIPCallReceiveInvite(const uint8_t *) { return ignore(__func__); }
void BaseScreen::processVoIPCallSendInvite(const uint8_t *) { ignore(__func__); }
bool BaseScreen::processVoIPEndCall(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPInternalError(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallChangeUserInfo(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallTrying(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallRinging(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallTalking(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallHold(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processNewCallState(const uint8_t *) { return false; }
bool BaseScreen::processVoIPNotifyResponse(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processCommandResponse(const uint8_t *) { return ignore(__func__); }

bool BaseScreen::processRemoteBookUpdateResponse(const MQPackage *)
{
    ignore(__func__);
    return true;
}

void BaseScreen::pressDigit(char) { ignore(__func__); }
void BaseScreen::onSoftkeyClicked(int) { ignore(__func__); }
void BaseScreen::configNotify(const ObserverKeyList &) { ignore(__func__); }

void BaseScreen::actionChangeAccount() { ignore(__func__); }
void BaseScreen::actionOk() { ignore(__func__); }
void BaseScreen::actionBack() { ignore(__func__); }
void BaseScreen::actionIncrease() { ignore(__func__); }
void BaseScreen::actionDecrease() { ignore(__func__); }
void BaseScreen::actionBackspace() { ignore(__func__); }
void BaseScreen::actionEndCall() { ignore(__func__); }
void BaseScreen::actionTransfer() { ignore(__func__); }
void BaseScreen::actionRingMute() { ignore(__func__); }
void BaseScreen::actionHold() { ignore(__func__); }
void BaseScreen::actionChangeKeyboardLayout(Softkey *) { ignore(__func__); }
void BaseScreen::actionSave() { ignore(__func__); }
void BaseScreen::actionLayoutDialTransfer() { ignore(__func__); }
void BaseScreen::actionPlay() { ignore(__func__); }
void BaseScreen::actionStop() { ignore(__func__); }
void BaseScreen::actionSetAll() { ignore(__func__); }

void BaseScreen::actionGoTo(Softkey *softkey)
{
    // A missing soft key and a soft key without a button description end the same way: logged,
    // with no screen opened.
    const MenuConfig::ButtonConfig *button = softkey ? softkey->buttonConfig() : nullptr;
    if (!button) {
        ignore(__func__);
        return;
    }
    ScreenStack::instance().showScreen(ScreenFactory::instance().create(button->screen()), nullptr);
}

void BaseScreen::actionIncreaseVolume(VolumeViewWidget *volumeWidget)
{
    stepVolume(volumeWidget, true);
}

void BaseScreen::actionDecreaseVolume(VolumeViewWidget *volumeWidget)
{
    stepVolume(volumeWidget, false);
}

// Shared body of the two volume keys. It passes the key method's name to ignore by hand, since
// __func__ would give stepVolume here.
void BaseScreen::stepVolume(VolumeViewWidget *volumeWidget, bool up)
{
    if (!volumeWidget) {
        ignore(up ? "actionIncreaseVolume" : "actionDecreaseVolume");
        return;
    }
    // This reads the visibility from before the key press. The show at the end has to stay after
    // it, otherwise the first key would already change the volume.
    if (volumeWidget->isVisible()) {
        if (up)
            m_audio->volumeUp();
        else
            m_audio->volumeDown();
        // The ring tone as a sample of the new volume, while idle only.
        const bool sample = m_audio->playRingtone(AccountManager::instance().currentAccount());
        // Only an upward step whose sample was played makes the pop-up active; a downward step
        // leaves that state alone.
        if (up && sample && !volumeWidget->isActive())
            volumeWidget->setActive(true);
    }
    volumeWidget->show();
}

void BaseScreen::processUpgradeStatus()
{
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create("UpgradeFW"), nullptr);
}

void BaseScreen::actionMute()
{
    // When the setting cannot be read the key does nothing, even during a call.
    int keepMute = 0;
    if (!RConfiguration::instance().getBool("config.UserInterface.Common", "KeepMute", keepMute))
        return;
    // One condition is enough: with KeepMute 0 and no calls, a stacked "DialNumber" still lets the
    // key toggle the microphone.
    if (keepMute || CallsManager::getInstance().getCallsCount() > 0 || ScreenStack::instance().contains("DialNumber")) {
        m_audio->setMute(m_audio->isMuted() ? 0 : 1);
        return;
    }
    ULOG_DEBUG("%s(): [Screen: %s] Ignore: KeepMute is false", "actionMute", getName().toUtf8().constData());
}

void BaseScreen::actionAccount(int account)
{
    // The account changes before the key is posted, so the handling of that key finds the new
    // account current. The change remains even when the audio mode matches no case and no key is
    // posted.
    AccountManager::instance().changeCurrentAccount(account);
    int key = 0;
    QEvent::Type type = QEvent::KeyPress;
    switch (m_audio->getMode()) {
    case AudioMode::Handsfree: key = Qt::Key_S; break;
    case AudioMode::Headset: key = Qt::Key_H; break;
    case AudioMode::Handset:
        // A release of the hook key: the window reads it as the handset lifted.
        key = Qt::Key_O;
        type = QEvent::KeyRelease;
        break;
    default: ULOG_ERROR("Audio mode is wrong!"); return;
    }
    // Neither an auto-repeat nor a multiple press: the window gets one single key event.
    EventSender::instance().postEvent(new QKeyEvent(type, key, Qt::NoModifier, QString(), false, 1));
}

void BaseScreen::actionConference()
{
    AccountManager &accounts = AccountManager::instance();
    // The account is read once, so the enabled check and the conference key apply to the same one.
    const int account = accounts.currentAccount();
    if (!accounts.isAccountEnabled(account)) {
        ScreenStack::instance().showLocalisedError("loc.accountDisabled");
        return;
    }
    // The remote conference is asked first and wins when an account has both kinds. The local one
    // only logs here, as this default has no call to join.
    RemoteConference &remote = RemoteConference::getInstance();
    if (remote.isEnabled(account))
        remote.conferenceButtonPressed(account, -1);
    else if (LocalConference::getInstance().isEnabled(account))
        ULOG_DEBUG("No active call for local conference");
    else
        ULOG_DEBUG("Do nothing");
}
