// The lists, rows, call-screen widgets, status lines, clocks and the volume pop-up in the
// gallery frame (WidgetGallery.h) under Xvfb, in both themes. Settings are put straight into
// the value store: these cases show looks; the behaviour is the other tests'.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <functional>

#include "WidgetGallery.h"
#include "audio/Audio.h"
#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/customwidgets/StatusLines.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/MWIController.h"

using ui_test::WidgetGallery;

namespace {

// Brings lists, call widgets, status lines, the clock and the volume pop-up into chosen states,
// saves them in both themes through shoot and then checks a few facts on the live widgets. Much of
// the state travels through singletons: the configuration, the current account, the audio mode and
// mute, the missed-call and voice-mail controllers and the test clock. Where a widget depends on
// them, they are set before it is built, shown or refreshed. The fixture resets the audio before a
// case and the language and clock after it, while mute and tones are ended by the cases that use
// them.
void setting(const std::string &node, const char *param, const char *value)
{
    RConfiguration::instance().setValue(node, param, value);
}

// Account 1 enabled and current, so that the headers show its name.
void useAccountOne()
{
    setting("config.VoIP.Accounts.Account1.Common", "Enable", "true");
    AccountManager::instance().changeCurrentAccount(1);
}

// The count of pixels of the grab that differ from the frame's background there.
int drawnPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    // The top left pixel stands for the background, so this suits widgets that leave that corner
    // bare. A widget of one flat colour gives 0, which is how an icon that is visible but not
    // painted is found out.
    const QRgb corner = image.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != corner;
    return n;
}

class UiGalleryRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The audio object is shared by all cases, so the mode and mute of an earlier one are
        // dropped first.
        Audio::getInstance().resetForTest();
        QApplication::setActiveWindow(m_gallery.frame());
    }
    void TearDown() override
    {
        m_gallery.setLanguage("EN");
        Clock::setTestTime(QDateTime());
    }

    // Both themes of one state; the frame is active so that the focused row is highlighted.
    void shoot(const std::string &group, const std::string &widget, const std::string &state,
               const std::function<void()> &each = {})
    {
        for (auto theme : WidgetGallery::themes()) {
            m_gallery.setTheme(theme);
            // Runs after setTheme and before the picture, for whatever must be redone in each
            // theme. An empty function counts as false, so calls without this argument skip it.
            if (each)
                each();
            m_gallery.frame()->show();
            m_gallery.frame()->activateWindow();
            // activateWindow is only a request, which a display without a window manager may leave
            // unanswered. The selected row needs an active window to hold the focus, so Qt is also
            // told directly.
            QApplication::setActiveWindow(m_gallery.frame());
            m_gallery.save(group, widget, state);
        }
    }

    WidgetGallery m_gallery;
};

TEST_F(UiGalleryRowsTest, ButtonAndLabelLists)
{
    auto *list = new ButtonFieldsWidget(8);
    list->setSpacers(24, 16);
    const char *names[] = {"Display", "Sound", "Accounts", "Network", "Wi-Fi networks", "Call forwarding",
                           "Do not disturb", "A long row name that scrolls when it is selected"};
    for (int i = 0; i < 8; ++i) {
        auto *row = new FieldButton(QString(names[i]), list);
        // The row's number as text is the value by which setFieldEnabled finds a row below.
        row->setValue(std::to_string(i));
        list->addWidget(row);
    }
    list->fieldButton(0)->addArrowIcon();
    list->fieldButton(1)->addArrowIcon();
    list->fieldButton(2)->addCheckIcon();
    list->fieldButton(2)->setCheckIconState(2);
    list->fieldButton(3)->addCheckIcon();
    list->fieldButton(3)->setCheckIconState(1);
    list->fieldButton(4)->addRightLabel("historyDateTime");
    list->fieldButton(4)->setRightText("12:30");
    // Finds the row by its value and not by its text: "1" was given to Sound, the row whose grey
    // is checked below.
    list->setFieldEnabled("1", false);
    m_gallery.place(list, WidgetGallery::Area::Body);
    list->show();
    // Selected after show, because a hidden row does not hold the keyboard focus that the check
    // below reads.
    list->selectField(3);
    shoot("lists", "ButtonFieldsWidget", "row3-selected");
    EXPECT_EQ(list->field(3), QApplication::focusWidget());
    EXPECT_TRUE(list->scrollBar()->isVisible());
    EXPECT_EQ("color: #A3A3A3", list->field(1)->styleSheet().toStdString());
    list->selectField(7);
    shoot("lists", "ButtonFieldsWidget", "row7-selected");
    // Deleted before the label list is put into the same area.
    delete list;

    auto *labels = new LabelFieldsWidget(4);
    // insertLabel is given the address of this string, so it is declared where it outlives the
    // list, which is deleted at the end of the case.
    const std::string name = "Name";
    // The tags in the value let the picture show how a row treats markup.
    labels->insertLabel(0, &name, "Alice <b>Smith</b>");
    labels->insertLabel(1, QString("Number"), "201");
    labels->insertLabel(2, QString("Mobile"), "+44 7700 900123");
    labels->insertLabel(3, static_cast<const std::string *>(nullptr), "Value without a name");
    m_gallery.place(labels, WidgetGallery::Area::Body);
    labels->show();
    shoot("lists", "LabelFieldsWidget", "four-rows");
    delete labels;
}

TEST_F(UiGalleryRowsTest, DynamicListAtItsStartMiddleAndEnd)
{
    auto *list = new DynamicFields;
    // The index counts from 0 and the names from 1, so entry 9 of the ten reads "Contact 10".
    list->setTextBuilder([](FieldButton *row, int index) { row->setText(QString("Contact %1").arg(index + 1)); });
    m_gallery.place(list, WidgetGallery::Area::Body);
    list->updateData(10);
    list->show();
    for (int index : {0, 5, 9}) {
        list->setCurrentIndex(index);
        shoot("lists", "DynamicFields", "entry" + std::to_string(index));
        // Goes by the focus and not by a row number: whichever row widget shows the entry must
        // have both the focus and that entry's text.
        EXPECT_EQ(QString("Contact %1").arg(index + 1), qobject_cast<FieldButton *>(QApplication::focusWidget())->text());
    }
    delete list;
}

TEST_F(UiGalleryRowsTest, CallScreenWidgets)
{
    setting("config.VoIP.Accounts.Account1.Common", "Name", "Line 1");
    useAccountOne();
    // The mode and mute, like the account's name, are in place before the header is built, so it
    // can show them from the start.
    Audio::getInstance().setMode(AudioMode::Handsfree);
    Audio::getInstance().setMute(1);
    auto *header = new TopCallWidget("Call");
    m_gallery.place(header, WidgetGallery::Area::Header);
    header->setCallCounter(1, 2);
    header->show();
    auto *line = new CallWidget;
    line->setNumber("201");
    line->setName("Alice Smith");
    auto *middle = new CWMiddleAnsweredCall;
    line->addWidget(middle);
    m_gallery.place(line, WidgetGallery::Area::Body);
    line->show();
    middle->show();
    const char *states[] = {"active", "hold", "terminated"};
    for (int state = 0; state < 3; ++state) {
        // The index is both the number given to setState and the place of its name in the array,
        // so the order of the names is tied to those numbers.
        middle->setState(state);
        // The offset from the base is 3600 + 1380 + 45 = 5025 seconds, which is 1 hour, 23 minutes
        // and 45 seconds.
        middle->setStartTime(CWTimerLabel::base().addSecs(3600 + 23 * 60 + 45));
        shoot("call", "CallWidget", std::string("answered-") + states[state]);
    }
    EXPECT_EQ("1/2", header->callCounter()->text().toStdString());
    EXPECT_FALSE(header->muteMic()->isHidden());
    EXPECT_GT(drawnPixels(header->muteMic()), 20) << "the muted microphone is drawn";
    EXPECT_EQ("Line 1", header->accountLabel()->fullText().toStdString());
    // Taken off the line before the arrows are added to it.
    delete middle;

    auto *arrows = new CallAnimation(3, 300, "IncommingCallArrowLeft");
    line->addWidget(arrows);
    arrows->show();
    shoot("call", "CallAnimation", "incoming-frames");
    EXPECT_GT(drawnPixels(arrows), 50) << "the theme draws the frames";
    Audio::getInstance().setMute(0);
}

// The idle screen's look: the top line in its "RootTopWidget" area, the clock and the screen
// saver's status line over the idle picture.
TEST_F(UiGalleryRowsTest, StatusLinesAndClock)
{
    setting("config.VoIP.Accounts.Account1.Common", "Name", "Reception");
    const std::string services = "config.VoIP.Accounts.Account1.SupplementaryServices.";
    // Settings outlast the case that wrote them, so these four services start switched off and the
    // icons below come from what this case turns on.
    for (const char *s : {"DND", "CFU", "CFB", "CFNR"})
        setting(services + s, "Enable", "false");
    for (const char *node : {"config.Network.VPN.Common", "config.Network.WiFi.Common", "config.UserInterface.Bluetooth.Common"})
        setting(node, "Enable", "true");
    setting("config.UserInterface.Notifications", "VoiceMessages", "true");
    useAccountOne();
    Audio::getInstance().setMode(AudioMode::StandbyHandsfree);
    Audio::getInstance().setMute(1);

    auto *idle = new QWidget;
    auto *column = new QVBoxLayout(idle);
    column->setContentsMargins(0, 0, 0, 0);
    auto *topArea = new QWidget(idle);
    topArea->setObjectName("RootTopWidget");
    new QVBoxLayout(topArea);
    topArea->layout()->setContentsMargins(0, 0, 0, 0);
    auto *top = new RSTopWidget(nullptr, topArea);
    topArea->layout()->addWidget(top);
    column->addWidget(topArea);
    // Set before the clock is built; the check at the end reads 09:41 back.
    Clock::setTestTime(QDateTime(QDate(2024, 1, 1), QTime(9, 41)));
    auto *clock = new TimeDateWidget(idle);
    column->addStretch();
    column->addWidget(clock, 0, Qt::AlignHCenter);
    column->addStretch();
    auto *saverLine = new StatusLine(idle);
    column->addWidget(saverLine, 0, Qt::AlignHCenter);
    m_gallery.place(idle, WidgetGallery::Area::Body);
    const QPixmap picture(QString::fromStdString(WidgetGallery::dataFile("images/phone_default.png")));
    // Handed to shoot so that it runs again after each setTheme, and the picture behind the
    // widgets does not depend on what a theme change does to the palette.
    auto idlePicture = [&] {
        QPalette palette = m_gallery.frame()->palette();
        palette.setBrush(QPalette::Window, QBrush(picture));
        m_gallery.frame()->setPalette(palette);
    };

    // The controller's signal is emitted directly, with no call behind it. A signal reaches only
    // receivers already connected, so this comes after the top line is built.
    emit MissedCallsController::instance().updateMissedCalls(3);
    // One zero byte, then five 32-bit numbers copied as they lie in memory: 1 + 5 * 4 = 21 bytes,
    // with no padding and in the machine's own byte order.
    std::vector<uint8_t> notice{0};
    for (int32_t v : {1, 2, 0, 0, 0})
        notice.insert(notice.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
    MWIController::instance().notifyVoiceMail(notice.data(), notice.size());

    setting(services + "DND", "Enable", "true");
    // The number 2 leads to the connected icon and, further down, 1 to the disconnected one. The
    // object names checked after each picture tell them apart.
    top->vpn()->processConnection(2);
    top->show();
    saverLine->show();
    shoot("status", "RSTopWidget", "dnd-connected", [&] {
        idlePicture();
        // Takes up the DND setting written above, which is newer than the top line itself.
        top->updateServiceIcons();
    });
    EXPECT_FALSE(top->dnd()->isHidden());
    EXPECT_EQ("VPNConnectedIcon", top->vpn()->objectName().toStdString());
    EXPECT_FALSE(top->missedCalls()->isHidden());
    EXPECT_FALSE(top->newVMails()->isHidden());
    // The list names QWidget because the accessors may return pointers to different classes, from
    // which no common type would be deduced.
    for (QWidget *icon : std::initializer_list<QWidget *>{top->dnd(), top->vpn(), top->audioInterface(), top->muteMic()})
        EXPECT_GT(drawnPixels(icon), 20) << icon->objectName().toStdString() << " is drawn";

    setting(services + "DND", "Enable", "false");
    // A forward on without a number is no forward: no icon, and the others still show.
    setting(services + "CFU", "Number", "");
    setting(services + "CFU", "Enable", "true");
    // The number is written before the switch, so neither forward passes through the state that
    // CFU is left in, on but without a number.
    for (const char *s : {"CFB", "CFNR"}) {
        setting(services + s, "Number", "200");
        setting(services + s, "Enable", "true");
    }
    top->vpn()->processConnection(1);
    // The top line and the screen saver's line keep separate icons, so each has to be refreshed
    // before the checks compare them with the settings.
    top->updateServiceIcons();
    saverLine->updateServiceIcons();
    shoot("status", "RSTopWidget", "cfb-cfnr-disconnected", idlePicture);
    EXPECT_TRUE(top->cfu()->isHidden());
    EXPECT_TRUE(saverLine->cfu()->isHidden());
    EXPECT_FALSE(top->cfb()->isHidden());
    EXPECT_FALSE(top->cfnr()->isHidden());
    EXPECT_EQ("VPNDisconnectedIcon", top->vpn()->objectName().toStdString());
    EXPECT_FALSE(saverLine->cfb()->isHidden());
    EXPECT_GT(drawnPixels(saverLine->cfnr()), 20);

    // English comes last, so the store ends in the usual language.
    for (const char *language : {"RU", "EN"}) {
        setting("config.UserInterface.Common", "Language", language);
        // The language was written straight to the store, so the clock is told of it before it
        // shows the time again.
        clock->updateLanguage();
        clock->showTime();
        shoot("clock", "TimeDateWidget", language, idlePicture);
    }
    EXPECT_EQ("09:41", clock->timeButton()->text().toStdString());
    EXPECT_GT(drawnPixels(clock), 200);
    Audio::getInstance().setMute(0);
}

TEST_F(UiGalleryRowsTest, VolumeViewInEachIconState)
{
    const char *volumes = "config.UserInterface.Audio.SpeakerVolume";
    // All four levels start above zero, so a mute icon can come only from the one state that sets
    // Ringtone to 0.
    for (const char *param : {"Ringtone", "Handset", "Handsfree", "Headset"})
        setting(volumes, param, "9");
    // A child of the frame itself, with its place set by hand: the pop-up lies over the areas and
    // not inside one of them.
    auto *volume = new VolumeViewWidget(m_gallery.frame());
    volume->setGeometry(200, 360, 400, 60);
    volume->volumeSlider()->setRange(0, 16);
    const struct {
        const char *state;
        uint8_t mode;
        bool light;
        const char *icon;
    } states[] = {{"idle", AudioMode::StandbyHandsfree, true, "volumeIconCall"},
                  {"idle-muted", AudioMode::StandbyHandsfree, true, "volumeIconMute"},
                  {"handset", AudioMode::Handset, false, "volumeIconHandset"},
                  {"handsfree", AudioMode::Handsfree, false, "volumeIconHandsfree"},
                  {"headset", AudioMode::Headset, false, "volumeIconHeadset"}};
    for (const auto &s : states) {
        SCOPED_TRACE(s.state);
        // Calling show on a visible widget does nothing, so it is hidden first and each state
        // begins with a real show under the new settings.
        volume->hide();
        // The two idle states have the same mode and differ only here, 0 against 9. The state
        // after them gets 9 back.
        setting(volumes, "Ringtone", std::string(s.state) == "idle-muted" ? "0" : "9");
        Audio::getInstance().setMode(s.mode);
        volume->setLightIcons(s.light);
        // Style sheets can select by object name, so the same slider and label change their look
        // with the names given here.
        volume->volumeSlider()->setObjectName(s.light ? "rootVolumeSlider" : "volumeSlider");
        volume->volumeLabel()->setObjectName(s.light ? "rootVolumeLabel" : "volumeLabel");
        volume->show();
        // Repeated in each theme, so the pop-up is in the picture even if it has closed in the
        // meantime.
        shoot("volume", "VolumeViewWidget", s.state, [&] { volume->show(); });
        EXPECT_EQ(s.icon, volume->icon()->objectName().toStdString());
        EXPECT_GT(drawnPixels(volume->icon()), 20) << "the icon is drawn";
    }
    // The audio object lives on after the case, so a tone begun here must not sound into the next
    // one.
    Audio::getInstance().stopTone();
}

}  // namespace
