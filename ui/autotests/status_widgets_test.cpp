// The widgets that follow the configuration, over the real road: sim-configd and the real
// broker, "ConfigManagerTh" and the main window's dispatch in this process. The clocks, the
// information row, the account label and the status icons and lines; the shared tables
// laid out by sim/db with rows written as their writers would, the calls by the SIP
// program's own writer. The tree has no DateFormat, as on a phone that never set one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

#include <memory>

#include "UiSettings.h"
#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "history/Clock.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/InfoLabel.h"
#include "menumanager/customwidgets/PaintMemo.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/customwidgets/StatusLines.h"
#include "menumanager/MWIController.h"
#include "menumanager/menuconfig/Localization.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Used for the capture and for the trace settings in SetUp. The two must name the same file, or
// the captured log would stay empty.
const char kLogFile[] = "ui-status-widgets.log";

// Accounts count from 1 here and rest brings its own dot: 2 and ".Common" give
// "config.VoIP.Accounts.Account2.Common".
std::string accountNode(int account, const char *rest)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + rest;
}

class UiStatusWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings come up first because the window and the widgets read them while being
        // built. The last argument lists what is taken out of the tree.
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile + "\nconfig.Trace.Quillon Debug true\n"
                                      "config.UserInterface.Probe Value zero\n"
                                      // Two lines: the label and services follow the current one.
                                      "config.VoIP.Accounts.Account2.Common Enable true\n",
                                      {"Time.Common DateFormat"}));
        Localization::instance();
        m_window.reset(new MenuWindow(nullptr));
        // This hands over a plain pointer; m_window stays the owner. The configuration notices
        // reach the widgets through this window.
        UiSettings::setWindow(m_window.get());
        // Audio and AccountManager outlive a test, so the mode or the account that an earlier case
        // left behind is put back. The log is emptied last, so that start-up lines do not count in
        // a case.
        Audio::getInstance().resetForTest();
        AccountManager::instance().setCurrentAccountForTest(1);
        m_log.take();
    }
    void TearDown() override
    {
        // The test time belongs to the process, so an empty QDateTime clears it for the next case.
        // The host goes before the window, because some of the widgets in it were built with a
        // pointer to that window.
        Clock::setTestTime(QDateTime());
        m_host.reset();
        m_window.reset();
    }

    // A shown window around the widgets of a case.
    QWidget *host()
    {
        // Made on the first request and already shown when the widgets arrive, so place() has to
        // show them itself.
        if (!m_host) {
            m_host.reset(new QWidget);
            m_host->resize(700, 80);
            new QHBoxLayout(m_host.get());
            m_host->show();
        }
        return m_host.get();
    }
    // Shown with the window unless the widget hid itself.
    template <typename W>
    W *place(W *widget)
    {
        // A new widget counts as hidden until it is first shown, so isHidden() alone would not
        // tell whether its constructor hid it. The attribute is set when show() or hide() was
        // called explicitly; both together mean that the widget hid itself and must stay so.
        const bool hidden = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
        // The layout gives the widget to the host, which deletes it in TearDown. A case therefore
        // must not delete what it placed.
        host()->layout()->addWidget(widget);
        if (!hidden)
            widget->show();
        return widget;
    }

    // A failed assertion in here ends this helper and marks the test as failed, but the case goes
    // on. Cases look at the widgets right after the call without waiting, so the notice has to be
    // handled by the time it returns.
    static void set(const std::string &node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param;
    }

    LogCapture m_log{kLogFile};
    std::unique_ptr<MenuWindow> m_window;
    std::unique_ptr<QWidget> m_host;
};

// Runs first in a binary run: the tree has no DateFormat until a later case sets one.
TEST_F(UiStatusWidgetsTest, ClockFollowsLanguageAndDateFormat)
{
    Clock::setTestTime(QDateTime(QDate(2024, 1, 1), QTime(13, 5, 7)));
    ASSERT_FALSE(RConfiguration::optionalString("config.System.Time.Common", "DateFormat"));
    // 1 January 2024 is a Monday, so both texts show the short day name, the day, the month name
    // and a capital first letter.
    const struct {
        const char *language;
        const char *date;
    } languages[] = {{"RU", "Пн, 01 янв."}, {"EN", "Mon, 01 Jan"}};
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        set("config.UserInterface.Common", "Language", l.language);
        // Built after the language was set, so its very first text has to be in that language
        // already.
        TimeDateWidget clock;
        EXPECT_EQ("TimeDateWidget", clock.objectName().toStdString());
        clock.show();
        EXPECT_EQ("13:05", clock.timeButton()->text().toStdString());
        EXPECT_EQ(l.date, clock.dateButton()->text().toStdString()) << "ddd, dd MMM with a capital first letter";
    }

    auto *clock = place(new TimeDateWidget);
    // The new date format is picked up by the timer's next tick, so the timer has to run in a
    // visible clock. The test time stands still, and the format alone can change the text.
    ASSERT_TRUE(clock->timerActive());
    set("config.System.Time.Common", "DateFormat", "dd.MM.yyyy");
    EXPECT_TRUE(m_log.take().find("Node: config.System.Time.Common; Param: DateFormat") != std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock->dateButton()->text() == "01.01.2024"; }, 3000))
        << "at the next tick: " << clock->dateButton()->text().toStdString();
    set("config.System.Time.Common", "TimeFormat", "12");
    clock->showTime();
    EXPECT_EQ("13:05", clock->timeButton()->text().toStdString()) << "always 24 hours";

    // The timer stops with hide(). The new time set while hidden must therefore come from show()
    // itself, as no tick could have brought it.
    clock->hide();
    EXPECT_FALSE(clock->timerActive());
    Clock::setTestTime(QDateTime(QDate(2024, 1, 2), QTime(7, 30)));
    clock->show();
    EXPECT_TRUE(clock->timerActive());
    EXPECT_EQ("07:30", clock->timeButton()->text().toStdString()) << "shown at once";
    EXPECT_EQ("02.01.2024", clock->dateButton()->text().toStdString());

    // This label keeps a format of its own, day first and with seconds: the DateFormat set above
    // does not change it. It is never shown here, so its first text comes from the constructor.
    CWTimeLabel line;
    EXPECT_EQ("02/01/2024   07:30:00", line.text().toStdString()) << "shown at once, not at the first tick";
    Clock::setTestTime(QDateTime(QDate(2024, 1, 2), QTime(7, 31, 5)));
    line.showCurrentTime();
    EXPECT_EQ("02/01/2024   07:31:05", line.text().toStdString());
}

TEST_F(UiStatusWidgetsTest, InformationRowReadsItsValueOnEveryShow)
{
    // The dotted path ends with the parameter: Value is looked up in the node
    // config.UserInterface.Probe. The log line for the missing one, which names just "Missing",
    // shows the same split.
    MenuConfig::InfoButtonConfig config;
    config.setLabel("loc.Menu");
    config.setDataFromConfig("config.UserInterface.Probe.Value");
    set("config.UserInterface.Probe", "Value", "first");
    auto *row = place(new CustomWidgets::InfoLabel(config));
    EXPECT_EQ("infoButton", row->objectName().toStdString());
    EXPECT_EQ("Menu: first", row->text().toStdString());

    set("config.UserInterface.Probe", "Value", "second");
    // A change of the value does not touch a visible row. Hiding and showing it makes it read
    // again.
    EXPECT_EQ("Menu: first", row->text().toStdString()) << "read when shown";
    row->hide();
    row->show();
    EXPECT_EQ("Menu: second", row->text().toStdString());

    // A parameter that does not exist leaves the label with an empty value and a log line, and
    // nothing is thrown at the caller.
    MenuConfig::InfoButtonConfig missing;
    missing.setLabel("loc.Menu");
    missing.setDataFromConfig("config.UserInterface.Probe.Missing");
    auto *empty = place(new CustomWidgets::InfoLabel(missing));
    EXPECT_EQ("Menu: ", empty->text().toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found: Missing"));
}

TEST_F(UiStatusWidgetsTest, AccountLabelShowsNameElseNumber)
{
    set(accountNode(3, ".Common"), "Name", "");
    set(accountNode(3, ".Common"), "Number", "201");
    set(accountNode(4, ".Common"), "Number", "");
    auto *label = place(new CWAccountLabel);
    EXPECT_TRUE(label->text().isEmpty()) << "no text until its owner asks";
    // Account 1 has a name. Account 3 has an empty one and falls back to its number, 201. Account
    // 4 has neither, and -1 is no account, so both give an empty text. The comparison takes
    // fullText(), which does not depend on the label's width.
    const struct {
        int account;
        const char *text;
    } cases[] = {{1, "Line 1"}, {3, "201"}, {4, ""}, {-1, ""}};
    for (const auto &c : cases) {
        label->setAccount(c.account);
        EXPECT_EQ(c.text, label->fullText().toStdString()) << c.account;
    }

    // The account of a call, as the SIP program wrote it; an unknown call changes nothing.
    const std::vector<int> ids = voipRows({"call-in", "2001", "1"});
    ASSERT_EQ(1u, ids.size());
    // The label finds a call's account through the calls cache, which does not follow the table by
    // itself.
    CallsCacheList::getInstance().update();
    label->updateText(ids[0]);
    EXPECT_EQ("Line 2", label->fullText().toStdString());
    label->updateText(ids[0] + 100);
    EXPECT_EQ("Line 2", label->fullText().toStdString());

    // The current account, and its changes.
    label->updateText();
    // Without an argument updateText() takes the current account, which SetUp made 1.
    EXPECT_EQ("Line 1", label->fullText().toStdString());
    AccountManager::instance().changeCurrentAccount(2);
    EXPECT_EQ("Line 2", label->fullText().toStdString());
    set(accountNode(2, ".Common"), "Name", "Reception");
    emit AccountManager::instance().changedAccountsInfo();
    EXPECT_EQ("Reception", label->fullText().toStdString());

    // Elided to its width; widened it shows more of the same text without reading again.
    set(accountNode(2, ".Common"), "Name", "A very long account name for the top line of the phone");
    label->updateText();
    label->setFixedWidth(150);
    // Lets the pending resize and layout run, so that the text read next is cut for the new width.
    QApplication::processEvents();
    const QString narrow = label->text();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    // Written straight into the configuration with no notice to the widgets. A label that read its
    // name again on a resize would now begin with "Changed" and not with "A very long".
    RConfiguration::instance().setValue(accountNode(2, ".Common"), "Name", "Changed behind its back");
    label->setFixedWidth(400);
    QApplication::processEvents();
    EXPECT_GT(label->text().size(), narrow.size());
    EXPECT_TRUE(label->text().startsWith("A very long")) << label->text().toStdString();
}

// A change of screen paints the header's account label whole: the label's paint is kept and
// copied back while its text and look stay, and shows exactly what a fresh paint would.
TEST_F(UiStatusWidgetsTest, AccountLabelPaintIsKeptWhileItsTextStays)
{
    host()->setStyleSheet(QString::fromStdString(readFile(rootPath("/etc/quillon/styleLight.qss"))));
    auto *label = place(new CWAccountLabel);
    label->setAccount(1);
    const auto grab = [&] {
        QApplication::processEvents();
        // Taken from the screen and not with QWidget::grab(), which would paint the widget once
        // more and hide what the kept paint really put there. The events are run first so that a
        // requested paint is done.
        return QGuiApplication::primaryScreen()->grabWindow(host()->winId()).toImage();
    };
    // Gives whether a kept paint was copied back during this repaint, and the picture that
    // resulted.
    const auto repaint = [&] {
        const int before = PaintMemo::copies();
        label->update();
        const QImage shown = grab();
        return std::make_pair(PaintMemo::copies() > before, shown);
    };
    // Lets the first paint and the style settle, so that the picture taken next is a plain
    // repaint.
    grab();
    // With the memo off this repaint draws everything, which makes it the reference for the copied
    // one.
    PaintMemo::setEnabled(false);
    const QImage fresh = repaint().second;
    PaintMemo::setEnabled(true);
    // The first repaint after switching on may still have to paint in order to have something to
    // keep. Its result is dropped, and the next one must be a copy.
    repaint();
    const auto kept = repaint();
    EXPECT_TRUE(kept.first);
    EXPECT_TRUE(kept.second == fresh);

    label->setAccount(2);
    const auto changed = repaint();
    EXPECT_FALSE(changed.first) << "a new text is painted anew";
    EXPECT_FALSE(changed.second == fresh);
    PaintMemo::setEnabled(false);
    // The picture painted after the change of text is compared with one drawn with the memo off,
    // so that a stale part kept from account 1 would show.
    EXPECT_TRUE(repaint().second == changed.second);
    PaintMemo::setEnabled(true);
}

// Every screen's header holds the audio icon: one on a hidden screen may take its new look
// later, but shows the same look as a visible one once its screen is shown; a visible one
// has it before the next paint.
TEST_F(UiStatusWidgetsTest, AudioIconOfAHiddenScreenShowsTheModeOnceShown)
{
    host()->setStyleSheet(QString::fromStdString(readFile(rootPath("/etc/quillon/styleLight.qss"))));
    auto *visible = place(new CWAudioInterface);
    // The second icon sits in a widget of its own. Hiding that widget hides the icon with it but
    // does not mark the icon itself hidden, so isHidden() stays false all along.
    auto *screen = place(new QWidget);
    new QHBoxLayout(screen);
    auto *hidden = new CWAudioInterface;
    screen->layout()->addWidget(hidden);
    auto sameLook = [&] {
        // A look put off for later arrives as a posted event, so these are delivered before the
        // two icons are compared.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(visible->objectName(), hidden->objectName());
        EXPECT_EQ(visible->svgPath(), hidden->svgPath());
        EXPECT_FALSE(hidden->isHidden());
        EXPECT_EQ(visible->pixmap(Qt::ReturnByValue).toImage(), hidden->pixmap(Qt::ReturnByValue).toImage());
    };
    // Each round changes the mode behind a hidden screen, shows it and compares; then it changes
    // to 4 with both icons visible. Mode 3 comes back at the end, after other looks were in
    // between.
    for (uint8_t mode : {3, 0, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(mode));
        screen->hide();
        Audio::getInstance().setMode(mode);
        EXPECT_FALSE(visible->svgPath().isEmpty());
        screen->show();
        sameLook();
        Audio::getInstance().setMode(4);
        sameLook();
    }

    // A hidden icon whose mode goes away and back before its screen is shown again keeps the
    // look it has; one that a theme change restyled on the way takes the mode's look again.
    struct StyleChanges : QObject {
        // Counts how often the icon is restyled. The filter returns false, so the icon still gets
        // each event.
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::StyleChange;
            return false;
        }
    } changes;
    Audio::getInstance().setMode(3);
    // Delivers what the last mode change left pending before the filter goes on, so that the count
    // starts from a settled icon.
    QCoreApplication::sendPostedEvents();
    hidden->installEventFilter(&changes);
    screen->hide();
    // Away to 0 and back to 3 behind the hidden screen. When shown, the icon's look already fits
    // the mode, so no restyle is due.
    Audio::getInstance().setMode(0);
    Audio::getInstance().setMode(3);
    screen->show();
    EXPECT_EQ(0, changes.count);
    sameLook();
    // The same when the mode changes while the icon is shown and its screen goes before the
    // next paint, as a digit on the idle screen sets the mode and opens the dial screen.
    Audio::getInstance().setMode(0);
    // Hidden before the pending events run, so the restyle for mode 0 finds an icon that is out of
    // sight and must be left undone. Mode 3 is back before the icon is shown again.
    screen->hide();
    QCoreApplication::sendPostedEvents();
    Audio::getInstance().setMode(3);
    screen->show();
    EXPECT_EQ(0, changes.count);
    sameLook();
    screen->hide();
    // The theme changes while the mode is 0, so the icon may take the look of 0 on the way. Going
    // back to 3 must then not count as unchanged, which is why the look is compared here and not
    // the number of restyles.
    Audio::getInstance().setMode(0);
    host()->setStyleSheet(QString::fromStdString(readFile(rootPath("/etc/quillon/styleDark.qss"))));
    Audio::getInstance().setMode(3);
    screen->show();
    sameLook();
}

TEST_F(UiStatusWidgetsTest, AudioMuteAndCounterIcons)
{
    auto *audio = place(new CWAudioInterface);
    // Modes 4 and 1 share one look. Mode 7 has none, so the icon hides itself, and mode 2 after it
    // checks that it comes back.
    const struct {
        uint8_t mode;
        const char *name;
    } modes[] = {{4, "headsetInterface"}, {1, "headsetInterface"}, {7, nullptr}, {2, "handsetInterface"},
                 {0, "standbyInterface"}, {11, "handsfreeInterface"}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        Audio::getInstance().setMode(m.mode);
        EXPECT_EQ(m.name == nullptr, audio->isHidden());
        if (m.name)
            EXPECT_EQ(m.name, audio->objectName().toStdString());
    }

    // The ringer silenced by its volume while the microphone is on.
    auto *speaker = place(new CWMuteSpeaker);
    auto *mic = place(new CWMuteMic);
    Audio::getInstance().setMute(0);
    m_log.take();
    set("config.UserInterface.Audio.SpeakerVolume", "Ringtone", "0");
    // A ringer volume of 0 turns the speaker icon on although nothing is muted. The microphone
    // icon stays off, and both state their new condition in the log.
    EXPECT_FALSE(speaker->isHidden());
    EXPECT_EQ("muteSpeakerIcon", speaker->objectName().toStdString());
    EXPECT_TRUE(mic->isHidden());
    const std::string lines = m_log.take();
    EXPECT_NE(std::string::npos, lines.find("Icon(mute speaker) on")) << lines;
    EXPECT_NE(std::string::npos, lines.find("Icon(mute microphone) off")) << lines;
    Audio::getInstance().setMute(1);
    EXPECT_FALSE(mic->isHidden());
    m_log.take();
    mic->setEnabled(false);
    // The idle screen's and the screen saver's lines in the window have mute icons as well.
    for (CWMuteMic *other : m_window->findChildren<CWMuteMic *>())
        other->setEnabled(false);
    Audio::getInstance().setMute(0);
    EXPECT_EQ(std::string::npos, m_log.take().find("Icon(mute microphone)")) << "a disabled icon logs nothing";

    auto *missed = place(new CWMissedCalls);
    EXPECT_TRUE(missed->isHidden());
    emit MissedCallsController::instance().updateMissedCalls(12);
    EXPECT_FALSE(missed->isHidden());
    EXPECT_EQ("12", missed->countButton()->text().toStdString());
    emit MissedCallsController::instance().updateMissedCalls(0);
    EXPECT_TRUE(missed->isHidden());
    // Passed as unsigned, -3 becomes 4294967293. The icon has to take such a value as no calls and
    // must not show it.
    missed->updateMissedCalls(static_cast<unsigned>(-3));
    EXPECT_TRUE(missed->isHidden()) << "never a negative count";

    // Voice mails of accounts 1 and 5 (indexes 0 and 4 in the SIP program's notice).
    auto *vmails = place(new CWNewVMails);
    EXPECT_TRUE(vmails->isHidden());
    for (auto account : {std::make_pair<uint8_t, int32_t>(0, 2), std::make_pair<uint8_t, int32_t>(4, 4)}) {
        // A notice is 21 bytes: the account index, then five 32-bit numbers in the machine's byte
        // order. The second number is the one counted as new messages, so the two notices add up
        // to 2 + 4 = 6.
        std::vector<uint8_t> notice{account.first};
        for (int32_t v : {1, account.second, 0, 0, 0})
            notice.insert(notice.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
        MWIController::instance().notifyVoiceMail(notice.data(), notice.size());
    }
    EXPECT_FALSE(vmails->isHidden());
    EXPECT_EQ("6", vmails->countButton()->text().toStdString());
    // The notice counts accounts from 0 and this call from 1: index 4 is account 5. Account 0 is
    // therefore out of range and gives -1 with a log line.
    EXPECT_EQ(4, MWIController::instance().getNewMessages(5));
    EXPECT_EQ(-1, MWIController::instance().getNewMessages(0));
    EXPECT_NE(std::string::npos, m_log.take().find("getNewMessages(): Invalid account: 0"));
    set("config.UserInterface.Notifications", "VoiceMessages", "false");
    // Switched off, the total reads as 0 although the notices are still known, and even an
    // explicit count of 1 does not bring the icon back.
    EXPECT_EQ(0, MWIController::instance().newMessages());
    vmails->updateNewVMails(1);
    EXPECT_TRUE(vmails->isHidden());
}

TEST_F(UiStatusWidgetsTest, SvgIconsRenderOnceTheThemeGaveWhatTheyNeed)
{
    ASSERT_TRUE(layOutRunRoot());
    // Looks for one pixel of pure red. The single index n covers the whole image: in one 32 wide,
    // n = 33 is x = 1, y = 1. A label without a pixmap gives false, as does an empty picture.
    auto redPixels = [](const QLabel *label) {
        const QPixmap *pixmap = label->pixmap();
        int n = 0;
        if (pixmap)
            for (const QImage image = pixmap->toImage(); n >= 0 && n < image.width() * image.height(); ++n)
                if (image.pixelColor(n % image.width(), n / image.width()) == QColor("#FF0000"))
                    return true;
        return false;
    };
    CWMuteMic mic;
    // The colour comes first on purpose: by itself it must render nothing, and the path given
    // afterwards renders at once in that colour.
    mic.setSvgColor("#FF0000");
    EXPECT_TRUE(!mic.pixmap() || mic.pixmap()->isNull()) << "no path yet";
    mic.setSvgPath("/var/images/muteMic.svg");
    EXPECT_TRUE(redPixels(&mic));
    EXPECT_EQ(QSize(32, 32), mic.pixmap()->size());

    // The other way round: a path with no colour is enough, and the picture then has no red in it.
    CWConference conference;
    EXPECT_EQ("CWConference", conference.objectName().toStdString());
    conference.setSvgPath("/var/images/conference.svg");
    ASSERT_NE(nullptr, conference.pixmap());
    EXPECT_FALSE(conference.pixmap()->isNull()) << "rendered without a colour";
    EXPECT_FALSE(redPixels(&conference));
}

TEST_F(UiStatusWidgetsTest, NetworkIconsFollowTheirSwitchesAndReadings)
{
    auto *vpn = place(new VPNStatusIcon(m_window.get()));
    auto *wifi = place(new WiFiStatusIcon(m_window.get()));
    auto *bluetooth = place(new BluetoothStatusIcon(m_window.get()));
    for (QLabel *icon : std::initializer_list<QLabel *>{vpn, wifi, bluetooth})
        EXPECT_TRUE(icon->isHidden()) << "switched off in the default tree";
    EXPECT_EQ(1, vpn->state()) << "not connected at the start";

    // The signals are emitted on the window by hand, as its dispatch would do it. The state is
    // kept even while the icon is switched off, so that switching it on shows the connected look
    // at once.
    emit m_window->vpnConnectionUpdated(2);
    EXPECT_EQ(2, vpn->state());
    EXPECT_TRUE(vpn->isHidden()) << "stored, still hidden while off";
    set("config.Network.VPN.Common", "Enable", "true");
    EXPECT_FALSE(vpn->isHidden());
    EXPECT_EQ("VPNConnectedIcon", vpn->objectName().toStdString());
    emit m_window->vpnConnectionUpdated(3);
    EXPECT_EQ("VPNDisconnectedIcon", vpn->objectName().toStdString());

    set("config.Network.WiFi.Common", "Enable", "true");
    // The state is compared exactly: "Connected" with a capital does not count as connected, nor
    // does an empty text.
    const struct {
        const char *state;
        const char *name;
    } readings[] = {{"Connected", "WiFiDisconnectedIcon"}, {"connected", "WiFiConnectedIcon"}, {"", "WiFiDisconnectedIcon"}};
    for (const auto &r : readings) {
        // The signal carries no state, so the row has to be written before it is emitted: the icon
        // reads the table when the signal comes.
        sqlOn("/var/lib/databases/monitoring.db", std::string("UPDATE WiFiConnection SET State = '") + r.state + "';");
        emit m_window->wifiConnectionUpdated();
        EXPECT_EQ(r.name, wifi->objectName().toStdString()) << "State \"" << r.state << "\"";
    }

    set("config.UserInterface.Bluetooth.Common", "Enable", "true");
    EXPECT_EQ("BluetoothIcon", bluetooth->objectName().toStdString());
    sqlOn("/var/lib/databases/bluetooth.db", "INSERT INTO BLUETOOTH (Name, Class, Connected) VALUES ('Headset', 1, 'true');");
    // A connected device now has its row in the table, and with this signal the icon goes over to
    // the connected look.
    emit m_window->bluetoothConnectUpdated(0);
    EXPECT_EQ("BluetoothConnectedIcon", bluetooth->objectName().toStdString());
    EXPECT_FALSE(bluetooth->isHidden());
    set("config.UserInterface.Bluetooth.Common", "Enable", "false");
    EXPECT_TRUE(bluetooth->isHidden());
    EXPECT_NE(std::string::npos, m_log.take().find("Node: config.UserInterface.Bluetooth.Common; Param: Enable"));
}

// Which of DND, CFU, CFB and CFNR each line shows, left to right.
std::vector<std::string> shownServices(QWidget *line)
{
    // The position comes first in the pair, so a plain sort puts the icons in order from left to
    // right. Positions are right only after the layout has run, so cases that depend on the order
    // process events first. A missing or hidden icon is left out.
    std::vector<std::pair<int, std::string>> shown;
    for (const char *name : {"DNDStatusIcon", "CFUStatusIcon", "CFBStatusIcon", "CFNRStatusIcon"})
        if (QWidget *icon = line->findChild<QWidget *>(name))
            if (!icon->isHidden())
                shown.emplace_back(icon->geometry().x(), name);
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> out;
    for (const auto &s : shown)
        out.push_back(s.second);
    return out;
}

TEST_F(UiStatusWidgetsTest, StatusLinesShowTheCurrentAccountsServices)
{
    using Names = std::vector<std::string>;
    AccountManager::instance().changeCurrentAccount(2);
    // A forward shows only with a number to forward to.
    for (const char *forward : {".SupplementaryServices.CFU", ".SupplementaryServices.CFB", ".SupplementaryServices.CFNR"})
        set(accountNode(2, forward), "Number", "200");
    set(accountNode(2, ".SupplementaryServices.DND"), "Enable", "true");
    set(accountNode(2, ".SupplementaryServices.CFU"), "Enable", "true");
    // Both lines are built after the settings were made, so they have to read the present state by
    // themselves, with no notice to tell them.
    auto *top = place(new RSTopWidget(m_window.get()));
    auto *line = place(new StatusLine);
    top->show();
    QApplication::processEvents();
    // DND and CFU are both on, but DND covers the forward. CFU shows up as soon as DND is switched
    // off below.
    EXPECT_EQ(Names{"DNDStatusIcon"}, shownServices(top));
    EXPECT_EQ(Names{"DNDStatusIcon"}, shownServices(line));
    EXPECT_EQ("Line 2", top->accountLabel()->fullText().toStdString());

    set(accountNode(2, ".SupplementaryServices.DND"), "Enable", "false");
    EXPECT_EQ(Names{"CFUStatusIcon"}, shownServices(top)) << "through the notice alone";
    EXPECT_EQ(Names{"CFUStatusIcon"}, shownServices(line));

    m_log.take();
    ASSERT_TRUE(UiSettings::set({{accountNode(2, ".SupplementaryServices.CFU").c_str(), "Enable", "false"},
                                 {accountNode(2, ".SupplementaryServices.CFB").c_str(), "Enable", "true"},
                                 {accountNode(2, ".SupplementaryServices.CFNR").c_str(), "Enable", "true"}}));
    // Newly shown icons get their places when the layout runs, and the next checks compare the
    // order by position.
    QApplication::processEvents();
    EXPECT_EQ((Names{"CFNRStatusIcon", "CFBStatusIcon"}), shownServices(top)) << "CFNR left of CFB on the idle line";
    EXPECT_EQ((Names{"CFBStatusIcon", "CFNRStatusIcon"}), shownServices(line)) << "and right of it on the saver's";
    // The window's own lines (the idle screen's and the screen saver's) refresh too.
    const size_t lines = 2 + m_window->findChildren<RSTopWidget *>().size() + m_window->findChildren<StatusLine *>().size();
    // The three parameters went out in one set() and come back as one notice, so each line logs
    // one refresh and not three. The 2 stands for the lines placed by this case.
    EXPECT_EQ(lines, countOf(m_log.take(), "Services of account 2:")) << "one refresh per notice and line";

    // Another account's settings touch neither line nor the label.
    set(accountNode(1, ".SupplementaryServices.DND"), "Enable", "true");
    set(accountNode(1, ".Common"), "Name", "Other");
    // The DND of account 1 is stored but refreshes nothing while account 2 is the current one.
    EXPECT_EQ(std::string::npos, m_log.take().find("Services of account")) << "logged, otherwise ignored";
    EXPECT_EQ("Line 2", top->accountLabel()->fullText().toStdString());
    set(accountNode(2, ".Common"), "Name", "Front desk");
    EXPECT_EQ("Front desk", top->accountLabel()->fullText().toStdString());

    // The current account changes: account 1's DND at once.
    AccountManager::instance().changeCurrentAccount(1);
    // This is the DND stored for account 1 above. The change of account makes both lines read the
    // services again, with no new notice from the configuration.
    EXPECT_EQ(Names{"DNDStatusIcon"}, shownServices(top));
    EXPECT_EQ(Names{"DNDStatusIcon"}, shownServices(line));
    EXPECT_EQ("Other", top->accountLabel()->fullText().toStdString());

    // Without a current account nothing of an account shows, and no notice is the current's.
    AccountManager::instance().setCurrentAccountForTest(-1);
    // The refresh is asked for directly here. With no current account both lines have to hide
    // every service icon, including the DND shown a moment ago.
    top->updateServiceIcons();
    line->updateServiceIcons();
    EXPECT_TRUE(shownServices(top).empty());
    EXPECT_TRUE(shownServices(line).empty());
    EXPECT_FALSE(top->checkAccountServices(accountNode(1, ".SupplementaryServices.DND")));
    EXPECT_FALSE(top->checkAccountCommon(accountNode(1, ".Common"), "Name"));
    // A node that holds no account number yields -1, the same value that stands for no current
    // account. Comparing the two alone would take any foreign node for the current account's.
    EXPECT_FALSE(top->checkAccountCommon("config.Elsewhere", "Name")) << "-1 against -1 is no match";
}

}  // namespace
