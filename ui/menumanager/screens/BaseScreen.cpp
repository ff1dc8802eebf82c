// Screen interface defaults.
#include "menumanager/screens/BaseScreen.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "audio/Audio.h"
#include "log/Log.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
const char kLogSource[] = "menumanager/screens/BaseScreen";

// The window's areas: status line, main area and soft keys (800 x 480).
const QRect kTopArea(0, 0, 800, 60);
const QRect kMainArea(0, 60, 800, 360);
const QRect kBottomArea(0, 420, 800, 60);

QWidget *makeArea(QWidget *window, const QRect &geometry, const char *name)
{
    auto *area = new QWidget(window);
    area->setObjectName(name);
    area->setGeometry(geometry);
    area->hide();
    return area;
}
}  // namespace

BaseScreen::BaseScreen(QWidget *window)
    : m_top(makeArea(window, kTopArea, "topArea")),
      m_main(makeArea(window, kMainArea, "mainArea")),
      m_bottom(makeArea(window, kBottomArea, "bottomArea"))
{
    new QVBoxLayout(m_main);
}

BaseScreen::~BaseScreen()
{
    // The areas may belong to the window; deleting a child takes it off its parent.
    delete m_top;
    delete m_main;
    delete m_bottom;
}

void BaseScreen::enter(ScreenMsg *message)
{
    show(message);
}

void BaseScreen::exit()
{
    hide();
}

void BaseScreen::show(ScreenMsg *message)
{
    delete message;
    m_shown = true;
    for (QWidget *area : {m_top.data(), m_main.data(), m_bottom.data()}) {
        if (area) {
            area->show();
            area->raise();
        }
    }
}

void BaseScreen::hide()
{
    m_shown = false;
    for (QWidget *area : {m_top.data(), m_main.data(), m_bottom.data()})
        if (area)
            area->hide();
}

bool BaseScreen::isShown() const
{
    return m_shown;
}

bool BaseScreen::ignore(const char *function) const
{
    ULOG_DEBUG("%s(): [Screen: %s] Ignore", function, getName().toUtf8().constData());
    return false;
}

QLabel *BaseScreen::addLine(const QString &objectName)
{
    auto *label = new QLabel(m_main);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(20);
    label->setFont(font);
    m_main->layout()->addWidget(label);
    return label;
}

bool BaseScreen::processVoIPCallReceiveInvite(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallSendInvite(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPEndCall(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPInternalError(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallChangeUserInfo(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallTrying(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallRinging(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallTalking(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processVoIPCallHold(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processNewCallState(const uint8_t *) { return false; }
bool BaseScreen::processVoIPNotifyResponse(const uint8_t *) { return ignore(__func__); }
bool BaseScreen::processRemoteBookUpdateResponse(const MQPackage *) { return ignore(__func__); }
bool BaseScreen::processCommandResponse(const uint8_t *) { return ignore(__func__); }

bool BaseScreen::actionAnswerCall() { return ignore(__func__); }
bool BaseScreen::actionOffhook() { return ignore(__func__); }
bool BaseScreen::actionOnhook() { return ignore(__func__); }
bool BaseScreen::actionSpeaker() { return ignore(__func__); }
bool BaseScreen::actionHeadset() { return ignore(__func__); }
bool BaseScreen::actionMute() { return ignore(__func__); }
bool BaseScreen::actionGroupListening() { return ignore(__func__); }

bool BaseScreen::pressDigit(char) { return ignore(__func__); }
bool BaseScreen::onSoftkeyClicked(int) { return ignore(__func__); }
bool BaseScreen::actionOk() { return ignore(__func__); }
bool BaseScreen::actionBack() { return ignore(__func__); }
bool BaseScreen::actionHold() { return ignore(__func__); }
bool BaseScreen::actionTransfer() { return ignore(__func__); }
bool BaseScreen::actionRedial() { return ignore(__func__); }
bool BaseScreen::moveUp() { return ignore(__func__); }
bool BaseScreen::moveDown() { return ignore(__func__); }
bool BaseScreen::moveLeft() { return ignore(__func__); }
bool BaseScreen::moveRight() { return ignore(__func__); }
bool BaseScreen::actionIncreaseVolume(VolumeViewWidget *volumeWidget)
{
    return stepVolume(volumeWidget, true, __func__);
}

bool BaseScreen::actionDecreaseVolume(VolumeViewWidget *volumeWidget)
{
    return stepVolume(volumeWidget, false, __func__);
}

bool BaseScreen::stepVolume(VolumeViewWidget *volumeWidget, bool up, const char *function)
{
    if (!volumeWidget)
        return ignore(function);
    if (volumeWidget->isVisible()) {
        Audio &audio = Audio::getInstance();
        if (up)
            audio.volumeUp();
        else
            audio.volumeDown();
        // The ring tone as a sample of the new volume, while idle only.
        const bool sample = audio.playRingtone(AccountManager::instance().currentAccount());
        if (up && sample && !volumeWidget->isActive())
            volumeWidget->setActive(true);
    }
    volumeWidget->show();
    return true;
}
// The upgrade screen comes with the screen factory.
bool BaseScreen::processUpgradeStatus(const uint8_t *)
{
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create("UpgradeFW"), nullptr);
    return true;
}

bool BaseScreen::actionConference()
{
    AccountManager &accounts = AccountManager::instance();
    if (!accounts.isAccountEnabled(accounts.currentAccount())) {
        if (const std::string *text = Localization::instance().value("loc.accountDisabled"))
            ScreenStack::instance().showError(new ErrorMessage(QString::fromStdString(*text), 3000));
        return true;
    }
    const int account = accounts.currentAccount();
    RemoteConference &remote = RemoteConference::getInstance();
    if (remote.isEnabled(account))
        remote.conferenceButtonPressed(account, -1);
    else if (LocalConference::getInstance().isEnabled(account))
        ULOG_DEBUG("No active call for local conference");
    else
        ULOG_DEBUG("Do nothing");
    return true;
}

bool BaseScreen::actionAccount(int account)
{
    AccountManager::instance().changeCurrentAccount(account);
    return true;
}
