// Idle screen.
#include "menumanager/screens/RootState.h"

#include <QGridLayout>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/banner_controller/BannerController.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/StatusLines.h"
#include "menumanager/customwidgets/VoiceMailWidgets.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Vocabulary.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"

namespace {
const char kLogSource[] = "menumanager/screens/RootState";

// The window's header and soft-key areas are bare and the function-key columns take the
// theme's idle look (see the themes' "idle"): the keys' labels read over the idle picture
// there and over the theme's body on the call screens.
void setIdleLook(MenuWindow *window, bool idle)
{
    // Any of the four areas may be absent from the window; those are skipped and the rest still
    // change.
    for (ScreenArea *area : {window->getTopWidget(), window->getSoftkeyWidget()}) {
        if (area)
            area->setBare(idle);
    }
    for (FuncButtonsWidget *column : {window->getFuncBtnWidgetLeft(), window->getFuncBtnWidgetRight()}) {
        if (column)
            column->setIdleLook(idle);
    }
}
const char kCommonNode[] = "config.UserInterface.Common";
const char kTransparency[] = "Transparency";
const int kDefaultTransparency = 80;
// The six navigation keys must have consecutive codes from here on: the constructor creates them
// as this value plus 0 to 5, and navigationKey() subtracts it again to find the index.
const int kFirstNavigationKey = MenuConfig::kKeyNavOk;
}  // namespace

// Builds the panels first, then styles them, then connects the banners and the saver, and
// registers for configuration changes last, when all that configNotify() touches exists.
RootState::RootState(MenuConfig::RootScreen *root, MenuWindow *window)
    : Screen(root, window), m_window(window), m_banners(new BannerController(this)),
      m_saver(new ScreenSaver(window)), m_alpha(readAlpha())
{
    for (int i = 0; i < 6; ++i)
        m_navigation[i] = new Softkey(kFirstNavigationKey + i, window, nullptr);

    m_statusLine = new RSTopWidget(window, window ? window->getTopWidget() : nullptr);
    m_statusLine->setObjectName("RootTopWidget");
    m_mainPanel = new CustomQWidget(window ? window->getMainWidget() : nullptr);
    m_mainPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_grid = new QGridLayout(m_mainPanel);
    m_grid->setObjectName("GridLayout");
    m_grid->setSpacing(0);
    m_grid->setSizeConstraint(QLayout::SetDefaultConstraint);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_clock = new TimeDateWidget(m_mainPanel);
    m_grid->addWidget(m_clock, 0, 0, 1, 1, Qt::AlignHCenter);
    // applyStyle() selects the bar by this object name; with another name its rule would no longer
    // match.
    getSoftkeys()->setObjectName("rootSoftKeys");

    // Needs the status line created above, which it uses without a check, and m_alpha, which the
    // initialiser list has already read.
    applyStyle();
    setTopWidget(m_statusLine);
    setMainWidget(m_mainPanel);

    for (Softkey *key : m_navigation) {
        key->setText(QString::fromStdString(MenuConfig::keyToString(static_cast<MenuConfig::Key>(key->key()))));
        key->loadConfig();
    }

    m_missedBanner = new MissedCallsBanner(getSoftkeys(), window);
    m_vmailsBanner = new NewVMailsBanner(getSoftkeys(), window);
    m_banners->setMissedCallsBanner(m_missedBanner);
    m_banners->setNewVMailsBanner(m_vmailsBanner);
    m_banners->setClock(m_clock);

    connect(m_banners, &BannerController::bannerOpened, this, &RootState::processOpenBanner);
    connect(m_saver, &ScreenSaver::opened, this, &RootState::processOpenScreenSaver);
    connect(m_saver, &ScreenSaver::closed, this, &RootState::processCloseScreenSaver);

    // The key is the node and the parameter joined by a comma:
    // "config.UserInterface.Common,Transparency". The list is kept as a member because the
    // destructor detaches with the same keys.
    m_keys.push_back(std::string(kCommonNode) + "," + kTransparency);
    MessageSender::instance().cmAttach(*this, m_keys);
}

RootState::~RootState()
{
    // Detached first, so that no configuration change is delivered to a screen that is being taken
    // apart.
    MessageSender::instance().cmDetach(*this, m_keys);
    for (Softkey *key : m_navigation)
        delete key;
    // These three are children of the window. If it went first, the QPointers are null and the
    // deletes do nothing; otherwise they are removed here, while the soft-key bar they borrow
    // still exists.
    delete m_missedBanner.data();
    delete m_vmailsBanner.data();
    delete m_saver.data();
}

// Turns transparency into opacity: the default 80 gives (100 - 80) / 100.0 = 0.2. Values outside
// the range are clamped, so 150 counts as 100 and gives 0.0, and -5 counts as 0 and gives 1.0. The
// divisor is a double because an integer division would leave only 0 or 1.
double RootState::readAlpha()
{
    int transparency = RConfiguration::optionalInt(kCommonNode, kTransparency).value_or(kDefaultTransparency);
    if (transparency < 0 || transparency > 100) {
        ULOG_WARNING("%s %d is outside 0-100: clamped", kTransparency, transparency);
        transparency = std::clamp(transparency, 0, 100);
    }
    return (100 - transparency) / 100.0;
}

// Puts the same black, at opacity m_alpha, behind the status line, the function keys and the root
// soft keys. With m_alpha at 0.2 the rule reads "rgba(0, 0, 0, 0.2)". The selectors name a class
// or an object, which keeps the colour from spreading to other child widgets.
void RootState::applyStyle()
{
    const QString rule = QString("{ background-color: rgba(0, 0, 0, %1); }").arg(m_alpha);
    m_statusLine->setStyleSheet("RSTopWidget " + rule);
    if (m_window) {
        m_window->getFuncBtnWidgetLeft()->setStyleSheet("QPushButton#FuncBtnLeft " + rule);
        m_window->getFuncBtnWidgetRight()->setStyleSheet("QPushButton#FuncBtnRight " + rule);
    }
    getSoftkeys()->setStyleSheet("SoftkeyWidget#rootSoftKeys " + rule);
}

ScreenSaver *RootState::screenSaver() const
{
    return m_saver.data();
}

// Null for a key outside the six: kKeyNavOk gives index 0, the code five above it index 5, and the
// one after that nothing.
Softkey *RootState::navigationKey(int key) const
{
    const int index = key - kFirstNavigationKey;
    return index >= 0 && index < 6 ? m_navigation[index] : nullptr;
}

void RootState::executeKey(int key)
{
    if (Softkey *softkey = navigationKey(key))
        softkey->execute();
}

// The audio mode is set before the dial screen is entered, so that screen starts with the handset
// already chosen. The speaker and headset versions keep the same order.
bool RootState::actionOffhook(BaseScreen *dialNumber)
{
    m_audio->setMode(AudioMode::Handset);
    ScreenStack::instance().enterScreen(dialNumber, nullptr);
    return true;
}

bool RootState::actionOnhook()
{
    ULOG_DEBUG("%s(): Ignore", "actionOnhook");
    return true;
}

bool RootState::actionSpeaker(BaseScreen *dialNumber)
{
    m_audio->setMode(AudioMode::Handsfree);
    ScreenStack::instance().enterScreen(dialNumber, nullptr);
    return true;
}

bool RootState::actionHeadset(BaseScreen *dialNumber)
{
    m_audio->setMode(AudioMode::Headset);
    ScreenStack::instance().enterScreen(dialNumber, nullptr);
    return true;
}

void RootState::actionRedial()
{
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create("History.DialedCalls"), nullptr);
}

void RootState::actionAccount(int account)
{
    m_audio->selectCallDevice();
    Screen::actionAccount(account);
}

void RootState::moveUp()
{
    executeKey(MenuConfig::kKeyNavUp);
}

void RootState::moveDown()
{
    executeKey(MenuConfig::kKeyNavDown);
}

void RootState::moveLeft()
{
    executeKey(MenuConfig::kKeyNavLeft);
}

void RootState::moveRight()
{
    executeKey(MenuConfig::kKeyNavRight);
}

void RootState::actionOk()
{
    executeKey(MenuConfig::kKeyNavOk);
}

// This screen is the bottom of the stack and has nothing to go back to, so the key runs its
// configured command and does not exit the screen.
void RootState::actionBack()
{
    executeKey(MenuConfig::kKeyNavBack);
}

void RootState::actionChangeAccount()
{
    m_statusLine->show();
}

bool RootState::processVoIPEndCall(const uint8_t *payload)
{
    int32_t callId = -1;
    // Copied byte by byte because the payload is a plain byte pointer that need not be aligned for
    // an int32_t. No length comes with it: the caller must provide at least four bytes, with the
    // id in the machine's own byte order.
    memcpy(&callId, payload, sizeof callId);
    CallsManager &calls = CallsManager::getInstance();
    if (CallScreen *callScreen = calls.getCallScreen())
        callScreen->removeCall(callId);
    if (calls.getIncomingRingingCount(-1) <= 0)
        m_audio->stopTone();
    return true;
}

// The notification serves only as a signal: the value is read again from the configuration, so it
// passes through the same default and clamping as at start. Comparing the parameter without the
// node is enough, as m_keys registers a single key.
void RootState::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
        if (std::get<1>(key) == kTransparency) {
            m_alpha = readAlpha();
            applyStyle();
        }
    }
}

// The saver may already have gone with the window, hence the null check. With another screen on
// top its countdown is left alone.
void RootState::restartScreenSaver()
{
    if (m_saver && ScreenStack::instance().isRootOnTop())
        m_saver->restartTimer();
}

// Nothing happens unless the saver still exists, allows this reason and the root is on top. The
// banners come back only after the saver is hidden, and the countdown starts anew last.
void RootState::wakeUp(int reason)
{
    if (!m_saver || !m_saver->isWakeUpAllowed(reason) || !ScreenStack::instance().isRootOnTop())
        return;
    m_saver->hide();
    m_banners->showBanner();
    m_saver->restartTimer();
}

// Banners and saver take turns on the idle screen: an opening banner hides the saver and restarts
// its countdown, an opening saver hides the banners, and a closing saver brings them back.
void RootState::processOpenBanner()
{
    m_saver->hide();
    m_saver->restartTimer();
}

void RootState::processOpenScreenSaver()
{
    m_banners->hide();
}

void RootState::processCloseScreenSaver()
{
    m_saver->hide();
    m_banners->showBanner();
}

// Brings the idle look back, then settles what other screens may have left behind: the current
// account, a sounding tone, the standby mode and the mute. hide() undoes the look, the banners and
// the saver, so a change to one of the two usually needs its counterpart in the other.
void RootState::show(ScreenMsg *msg)
{
    if (MenuWindow *window = m_window) {
        window->setRootBackground();
        window->setRootVolumeStyle();
        setIdleLook(window, true);
        window->getFuncBtnWidgetLeft()->show();
        window->getFuncBtnWidgetRight()->show();
    }
    AccountManager::instance().recoverCurrentAccount();
    // Missed calls are checked before the banners are shown, so that the banners do not appear
    // ahead of the check.
    MissedCallsController::instance().checkMissedCalls();
    m_banners->showBanner();
    restartScreenSaver();
    m_audio->stopTone();
    m_audio->updateStandbyMode();
    // An unreadable KeepMute counts as false: a mute left over from a call is then dropped on
    // return to the idle screen. The mute is touched only when its state is known and it is on.
    const bool keepMute = RConfiguration::optionalBool(kCommonNode, "KeepMute").value_or(false);
    if (m_audio->isMuteKnown() && m_audio->isMuted() && !keepMute)
        m_audio->setMute(0);
    if (m_window)
        m_window->updateFuncButtons();
    Screen::show(msg);
    ScreenFactory::instance().getBLFPickup()->refresh();
}

void RootState::hide()
{
    if (MenuWindow *window = m_window) {
        window->setThemeBackground();
        window->setMenuVolumeStyle();
        // Hidden first: the keys are not restyled for a look nobody sees, and back on the idle
        // screen they still have theirs.
        window->getFuncBtnWidgetLeft()->hide();
        window->getFuncBtnWidgetRight()->hide();
        setIdleLook(window, false);
    }
    // Banners and saver lie over the window and not inside this screen's panel, so they are hidden
    // here explicitly.
    m_banners->hide();
    if (m_saver)
        m_saver->hide();
    Screen::hide();
}

// The log loop must stay after Screen::updateLanguage(), as it reads the labels in their new
// language. Position 0 is logged under the name of kKeyF1, position 1 under that of the next key
// code; positions without a soft key or without a configuration are left out.
void RootState::updateLanguage()
{
    // This is the banner controller's own signal, emitted from outside: the controller serves as
    // the relay to whatever is connected to it.
    emit m_banners->languageUpdated();
    m_clock->updateLanguage();
    if (m_saver)
        m_saver->updateLanguage();
    Screen::updateLanguage();
    // The root keys' labels in the log, so a language switch can be followed there.
    for (int position = 0; position < SoftkeyWidget::kPositions; ++position) {
        Softkey *softkey = getSoftkeys()->softkey(position);
        if (softkey && softkey->buttonConfig())
            ULOG_DEBUG("Root soft key %s: %s", MenuConfig::keyToString(MenuConfig::kKeyF1 + position).c_str(),
                       softkey->text().toUtf8().constData());
    }
}
