// The info banners over a screen's soft-key bar, under Xvfb for the keyboard grab: the
// missed-calls notice from the call history the SIP program's writer fills, its keys (the
// missed-calls list through the screen factory of the shipped menu, digits passed on to the
// screen behind), the plain notice hidden after a while, and the soft keys and the keyboard
// given back, also by a notice deleted while shown.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// The screen behind a banner: it keeps the keys that reach it.
class Screen : public QWidget {
public:
    void keyPressEvent(QKeyEvent *event) override { keys.push_back({event->key(), event->text(), event->modifiers()}); }
    struct Key {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Key> keys;
};

class UiBannersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        RConfiguration::instance().setValue("config.UserInterface.Notifications", "MissedCalls", "true");
        RConfiguration::instance().setValue("config.UserInterface.Common", "Language", "EN");
        // The phone's language files without the banner's format: it falls back to its own.
        for (const char *file : {"/etc/quillon/loc_eng.yaml", "/etc/quillon/loc_ru.yaml"}) {
            std::string text = readFile(rootPath(file));
            const size_t at = text.find("InfoMissedCallsFormat:");
            ASSERT_NE(std::string::npos, at);
            text.erase(at, text.find('\n', at) + 1 - at);
            writeFile(rootPath(file), text);
        }
        m_parser.reset(new MenuParser);
        m_parser->parse(rootPath("/etc/quillon/menu-config.yaml"));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));

        // The screen's bar: "back" on F1, "ok" on F2, nothing on F3 and F4.
        for (const char *name : {"back", "ok"}) {
            auto *button = new MenuConfig::ButtonConfig;
            button->setName(name);
            button->setType(std::string(name) == "back" ? MenuConfig::kButtonBack : MenuConfig::kButtonOk);
            button->setLabel(Localization::instance().value(std::string(name) == "back" ? "loc.Back" : "loc.Ok"));
            m_buttons.emplace_back(button);
        }
        m_screen = new Screen;
        m_screen->setParent(m_window.get());
        m_screen->resize(800, 380);
        m_bar = new SoftkeyWidget({{"back", m_buttons[0].get()}, {"ok", m_buttons[1].get()}},
                                  {{MenuConfig::kKeyF1, "back"}, {MenuConfig::kKeyF2, "ok"}}, m_window.get(), m_window.get());
        m_bar->setGeometry(0, 430, 800, 50);
        m_bar->show();
        m_screen->show();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_screenKeys = currentKeys();
    }
    void TearDown() override
    {
        m_window.reset();
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
    }

    std::vector<Softkey *> currentKeys() const
    {
        std::vector<Softkey *> keys;
        for (int i = 0; i < 4; ++i)
            keys.push_back(m_bar->softkey(i));
        return keys;
    }
    static void press(QWidget *widget, int key, const QString &text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &event);
    }
    // Missed calls written to the history by the SIP program's writer, then counted.
    static void missedCalls(int n)
    {
        for (int i = 0; i < n; ++i)
            voipRows({"history", "missed", "20" + std::to_string(i), "0", "0", "0"});
        MissedCallsController::instance().checkMissedCalls();
    }

    LogCapture m_log{"ui-banners.log"};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
    std::vector<std::unique_ptr<MenuConfig::ButtonConfig>> m_buttons;
    Screen *m_screen = nullptr;
    SoftkeyWidget *m_bar = nullptr;
    std::vector<Softkey *> m_screenKeys;
};

TEST_F(UiBannersTest, MissedCallsBannerCountsAndLendsItsKeys)
{
    MissedCallsController::instance().resetMissedCalls();
    missedCalls(3);
    ASSERT_EQ(3u, MissedCallsController::instance().missedCalls());

    MissedCallsBanner banner(m_bar, m_screen);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ("missedCallsBanner", banner.objectName().toStdString());
    banner.show();
    EXPECT_EQ("___ Missed calls: 3 ___", banner.text().toStdString());
    EXPECT_EQ(&banner, QWidget::keyboardGrabber()) << "the banner takes the keyboard";
    EXPECT_EQ(banner.closeKey(), m_bar->softkey(0));
    EXPECT_EQ(banner.historyKey(), m_bar->softkey(3));
    EXPECT_EQ("Close", banner.closeKey()->text().toStdString());
    EXPECT_EQ("History", banner.historyKey()->text().toStdString());

    // Keys: a digit reaches the screen behind, F2 nothing, Back asks to close.
    QSignalSpy closed(&banner, &InfoBanner::closed);
    press(&banner, Qt::Key_5, "5");
    press(&banner, Qt::Key_F2);
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, m_screen->keys.size());
    EXPECT_EQ(Qt::Key_5, m_screen->keys[0].key);
    EXPECT_EQ("5", m_screen->keys[0].text.toStdString());
    EXPECT_EQ(Qt::NoModifier, m_screen->keys[0].modifiers);
    EXPECT_FALSE(banner.isHidden());
    press(&banner, Qt::Key_Escape);
    EXPECT_EQ(1, closed.count()) << "the banner controller hides it";
    EXPECT_FALSE(banner.isHidden());

    banner.hide();
    missedCalls(1);
    banner.show();
    EXPECT_EQ("___ Missed calls: 4 ___", banner.text().toStdString()) << "counted again when shown";

    // F4: the missed-calls list from the factory, and the banner goes with the screen's keys back.
    m_log.take();
    press(&banner, Qt::Key_F4);
    const std::string opened = m_log.take();
    EXPECT_EQ(std::string::npos, opened.find("NOT created")) << opened;
    EXPECT_NE(std::string::npos, opened.find("History.MissedCalls")) << opened;
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(m_screenKeys, currentKeys());
    EXPECT_EQ(m_screen, QWidget::keyboardGrabber()) << "the screen has the keyboard back";
    m_screen->releaseKeyboard();
}

TEST_F(UiBannersTest, PlainBannerGoesAfterItsTimeWithTheScreensKeysBack)
{
    InfoBanner banner(m_bar, m_screen);
    EXPECT_EQ("infoBanner", banner.objectName().toStdString());
    banner.setText("Saved <b>Alice</b>");
    banner.show();
    EXPECT_EQ(banner.closeKey(), m_bar->softkey(0));
    EXPECT_EQ(nullptr, m_bar->softkey(1) ? m_bar->softkey(1)->buttonConfig() : nullptr) << "an empty key on F2";
    press(&banner, Qt::Key_F2);
    EXPECT_FALSE(banner.isHidden()) << "F2 changes nothing";

    const int after = 300;
    QElapsedTimer shown;
    shown.start();
    hideWidgetAfter(&banner, after);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isHidden(); }, 5000));
    EXPECT_GE(shown.elapsed(), after * 9 / 10);
    EXPECT_EQ(m_screenKeys, currentKeys());
    EXPECT_EQ(m_screen, QWidget::keyboardGrabber());

    banner.show();
    press(&banner, Qt::Key_F1);
    EXPECT_TRUE(banner.isHidden()) << "the close key";
    m_screen->releaseKeyboard();
}

// A screen that goes while its notice is up deletes the notice shown: the keyboard goes back
// to the owner all the same, not to nobody.
TEST_F(UiBannersTest, ABannerDeletedWhileShownGivesTheKeyboardBack)
{
    m_window->grabKeyboard();
    auto *banner = new InfoBanner(m_bar, m_window.get());
    banner->setText("Wrong PIN");
    banner->show();
    ASSERT_EQ(banner, QWidget::keyboardGrabber());
    delete banner;
    EXPECT_EQ(m_window.get(), QWidget::keyboardGrabber());

    // A banner that no longer holds the keyboard leaves the grab where it is.
    auto *quiet = new InfoBanner(m_bar, m_window.get());
    quiet->show();
    m_screen->grabKeyboard();
    delete quiet;
    EXPECT_EQ(m_screen, QWidget::keyboardGrabber());
    m_screen->releaseKeyboard();
}

}  // namespace
