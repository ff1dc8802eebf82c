// How the shipped screens read in both themes, in the real window over the shipped menu: the
// idle function keys over the idle picture, the idle banner beside the clock and the keys,
// lists from the top with every row that fits, rows among check boxes, placeholders, the
// image chooser's listing of the picture in use, the status menu's information row, every
// kind of row after a language switch, and the call line on the middle of the call screens.
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

#include "ScreenLook.h"
#include "UiSettingScreens.h"
#include "WidgetGallery.h"
#include "calls/CallScreenList.h"
#include "database/Monitoring.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ChooseWidget.h"
#include "menumanager/customwidgets/CheckBox.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/InfoLabel.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/ImagesScreen.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/RootState.h"

using namespace ui_test;

namespace {

const char kHistory[] = "/mnt/nand/phone_data/call_history/history.db";
const char kButtons[] = "config.UserInterface.Buttons.";
const char kCommon[] = "config.UserInterface.Common";

double luminance(QColor colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
QRect inWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The texts a screen shows in its header, body and soft-key bar, in the widgets' order.
std::vector<std::string> shownTexts(BaseScreen *screen, const QWidget *window)
{
    std::vector<std::string> out;
    auto *bar = dynamic_cast<Screen *>(screen) ? static_cast<Screen *>(screen)->getSoftkeys() : nullptr;
    for (QWidget *area : {static_cast<QWidget *>(screen->getTopWidget()), static_cast<QWidget *>(screen->getMainWidget()),
                          static_cast<QWidget *>(bar)}) {
        if (!area)
            continue;
        for (QWidget *w : area->findChildren<QWidget *>())
            if (w->isVisibleTo(window))
                if (const QString text = ScreenLook::shownText(w); !text.isEmpty())
                    out.push_back(text.toStdString());
    }
    return out;
}

// The first and last column of band (window coordinates) where the frame differs from the
// colour most of the band's row has: where a line's glyphs are. (-1, -1) without any.
std::pair<int, int> inkColumns(const QImage &frame, const QRect &band)
{
    int first = -1, last = -1;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = band.left(); x <= band.right(); ++x)
            counts[frame.pixel(x, y)]++;
        const QRgb background =
            std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb c = frame.pixel(x, y);
            if (std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                    std::abs(qBlue(c) - qBlue(background)) < 96)
                continue;
            first = first < 0 ? x : std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

class UiScreenLooksTest : public UiSettingScreensTest {
protected:
    static void SetUpTestSuite()
    {
        const std::string b = kButtons;
        startSettings(b + "F5 Function GroupListening\n" + b + "F6 Function Account\n" + b + "F6 Params Account=2\n" + b +
                      "F7 Function SwitchAccount\n");
    }
    void TearDown() override
    {
        set(kCommon, "Language", "EN");
        set("config.UserInterface.Common", "Theme", "Light");
        UiSettingScreensTest::TearDown();
    }
    static std::vector<const char *> themes() { return {"Light", "Dark"}; }
    void theme(const char *name) { set("config.UserInterface.Common", "Theme", name); }
    static Fields *fields() { return dynamic_cast<MenuState *>(topScreen())->fields(); }
};

TEST_F(UiScreenLooksTest, IdleFunctionKeyLabelsReadOverTheIdlePicture)
{
    for (const char *name : themes()) {
        SCOPED_TRACE(name);
        theme(name);
        ScreenStack::instance().goToRoot();
        QCoreApplication::processEvents();
        const QImage frame = m_window->grab().toImage();
        int labels = 0;
        for (FuncButton *key : m_window->findChildren<FuncButton *>()) {
            if (!key->isVisible() || key->shownText().isEmpty())
                continue;
            ++labels;
            // Behind the text: the key's panel over the picture, at its far end past the text.
            const QRect at = inWindow(key, m_window.get());
            const QColor behind = frame.pixelColor(at.right() - 4, at.center().y());
            const QColor text = key->palette().color(QPalette::ButtonText);
            EXPECT_GE(contrast(text, behind), 4.5) << key->shownText().toStdString() << " " << text.name().toStdString()
                                                   << " on " << behind.name().toStdString();
        }
        EXPECT_EQ(3, labels);
    }
}

TEST_F(UiScreenLooksTest, IdleBannerFitsItsTextBelowTheClockAndClearOfTheKeys)
{
    sqlOn(kHistory, "DELETE FROM HistoryCalls;");
    voipRows({"history", "missed", "201", "0", "1", "200: OK"});
    // Raised over the idle screen, and raised under another screen (a call) then shown on
    // the way home, when the idle panel comes back after the banner.
    for (const bool away : {false, true})
    for (const char *name : themes()) {
        SCOPED_TRACE(name);
        SCOPED_TRACE(away ? "shown on the way home" : "raised at home");
        theme(name);
        if (away) {
            sqlOn(kHistory, "DELETE FROM HistoryCalls;");
            MissedCallsController::instance().checkMissedCalls();
            open("Menu");
            voipRows({"history", "missed", "201", "0", "1", "200: OK"});
        }
        MissedCallsController::instance().checkMissedCalls();
        ScreenStack::instance().goToRoot();
        QCoreApplication::processEvents();
        auto *root = dynamic_cast<RootState *>(topScreen());
        ASSERT_NE(nullptr, root);
        InfoBanner *banner = root->missedCallsBanner();
        ASSERT_TRUE(banner->isVisible());
        const QRect box = inWindow(banner, m_window.get());
        auto *text = banner->findChild<QLabel *>("textInfo");
        ASSERT_NE(nullptr, text);
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << "the whole text shows";
        EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(text->text()), text->width());
        EXPECT_LT(box.height(), 100) << "a box of its text's size";
        const QWidget *clock = root->getMainWidget()->findChild<QWidget *>("TimeDateWidget");
        ASSERT_NE(nullptr, clock);
        EXPECT_FALSE(box.intersects(inWindow(clock, m_window.get()))) << "the clock stays in view";
        for (FuncButton *key : m_window->findChildren<FuncButton *>()) {
            if (key->isVisible() && !key->shownText().isEmpty()) {
                EXPECT_FALSE(box.intersects(inWindow(key, m_window.get()))) << key->shownText().toStdString();
            }
        }
        EXPECT_LT(box.bottom(), inWindow(m_window->getSoftkeyWidget(), m_window.get()).top());
        // Another missed call: the box takes the new text.
        const QString before = banner->text();
        voipRows({"history", "missed", "202", "0", "1", "200: OK"});
        MissedCallsController::instance().checkMissedCalls();
        EXPECT_NE(before, banner->text());
        EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(text->text()), text->width());
        sqlOn(kHistory, "DELETE FROM HistoryCalls WHERE number = '202';");
        MissedCallsController::instance().checkMissedCalls();
    }
    sqlOn(kHistory, "DELETE FROM HistoryCalls;");
    MissedCallsController::instance().checkMissedCalls();
}

TEST_F(UiScreenLooksTest, ListsStartAtTheTopAndShowEveryRowThatFits)
{
    open("Menu");
    Fields *menu = fields();
    ASSERT_EQ(6, menu->count());
    for (int i = 0; i < menu->count(); ++i)
        EXPECT_TRUE(menu->field(i)->isVisible()) << i;
    EXPECT_FALSE(menu->scrollBar()->isVisible()) << "all six rows fit";
    EXPECT_LE(menu->field(0)->mapTo(menu, QPoint(0, 0)).y(), 12) << "no band above the first row";

    // More rows than fit: a page of the rows that fit, and the bar.
    ScreenStack::instance().goToRoot();
    open("Settings");
    QCoreApplication::processEvents();
    Fields *settings = fields();
    ASSERT_GT(settings->count(), settings->shownRows());
    EXPECT_TRUE(settings->scrollBar()->isVisible());
    int shown = 0, last = -1;
    for (int i = 0; i < settings->count(); ++i) {
        QWidget *row = settings->field(i);
        if (!row->isVisible())
            continue;
        ++shown;
        last = i;
        EXPECT_LE(row->mapTo(settings, QPoint(0, row->height())).y(), settings->height()) << "row " << i << " whole";
    }
    EXPECT_EQ(settings->shownRows(), shown);
    // The page is full: the chooser row among them (taller than a menu row) costs no row, and
    // the next row would not fit below the last one shown.
    ASSERT_LT(last + 1, settings->count());
    QWidget *lastRow = settings->field(last);
    const int free = settings->height() - settings->layout()->contentsMargins().bottom() -
                     lastRow->mapTo(settings, QPoint(0, lastRow->height())).y();
    EXPECT_LT(free, settings->field(last + 1)->sizeHint().height()) << shown << " rows shown";
    key(Qt::Key_Up);
    EXPECT_TRUE(settings->field(settings->count() - 1)->isVisible()) << "the last row after wrapping up";
    EXPECT_EQ(settings->count() - 1, settings->currentIndex());
}

TEST_F(UiScreenLooksTest, RowsAmongCheckBoxesStartWhereTheirTextsDo)
{
    open("Services.Account1");
    Fields *list = fields();
    FieldButton *input = nullptr;
    CustomWidgets::CheckBox *box = nullptr;
    for (int i = 0; i < list->count(); ++i) {
        if (!input)
            input = qobject_cast<FieldButton *>(list->field(i));
        if (!box)
            box = qobject_cast<CustomWidgets::CheckBox *>(list->field(i));
    }
    ASSERT_NE(nullptr, input);
    ASSERT_NE(nullptr, box);
    QCoreApplication::processEvents();
    auto *boxText = box->findChild<QPushButton *>("checkBoxLabel");
    ASSERT_NE(nullptr, boxText);
    // The check box's text is drawn left-aligned in its label; the row's text fills its label.
    const int boxStart = boxText->mapTo(list, QPoint(0, 0)).x();
    const int rowStart = input->textLabel()->mapTo(list, QPoint(0, 0)).x();
    EXPECT_NEAR(boxStart, rowStart, 4) << input->text().toStdString();
    EXPECT_LE(input->textLabel()->width(), input->textLabel()->sizeHint().width());
}

TEST_F(UiScreenLooksTest, PlaceholdersAreLighterThanTextAndStillLegible)
{
    for (const char *name : themes()) {
        SCOPED_TRACE(name);
        theme(name);
        open("LocalBook.Options.AddContact");
        int lines = 0;
        for (QLineEdit *line : m_window->findChildren<QLineEdit *>()) {
            if (!line->isVisible() || line->placeholderText().isEmpty())
                continue;
            ++lines;
            const QPalette palette = line->palette();
            const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
            const QColor hint = palette.color(QPalette::PlaceholderText);
            EXPECT_NE(text, hint) << line->placeholderText().toStdString();
            EXPECT_GE(contrast(hint, base), 4.5) << hint.name().toStdString() << " on " << base.name().toStdString();
            EXPECT_LT(contrast(hint, base), contrast(text, base) - 1);
        }
        EXPECT_GE(lines, 3);
        ScreenStack::instance().goToRoot();
    }
}

TEST_F(UiScreenLooksTest, ModuleChooserListsThePictureInUseFromItsFolder)
{
    const std::string own = "own.png";
    phone_test::writeFile(phone_test::rootPath("/usr/images/console/" + own),
                          phone_test::readFile(phone_test::rootPath("/usr/images/console/slate.png")));
    const char *node = "config.Console.Console2.Display";
    set(node, "Background", own.c_str());
    open("Settings.Console.Console2.Background");
    auto *chooser = topAs<ImagesScreen>();
    ASSERT_NE(nullptr, chooser);
    ASSERT_TRUE(chooser->rows().contains(own)) << "the picture in use, absent from the catalogue";
    EXPECT_TRUE(chooser->rows().value(own)->isChecked());
    EXPECT_TRUE(chooser->rows().contains("slate.png"));
    ScreenStack::instance().goToRoot();

    // A name without its file stays out.
    set(node, "Background", "gone.png");
    open("Settings.Console.Console2.Background");
    EXPECT_FALSE(topAs<ImagesScreen>()->rows().contains("gone.png"));
    ScreenStack::instance().goToRoot();
    set(node, "Background", "console_default.png");
    unlink(phone_test::rootPath("/usr/images/console/" + own).c_str());
}

TEST_F(UiScreenLooksTest, StatusMenuShowsTheConfigurationVersion)
{
    open("Status");
    std::vector<std::string> texts;
    fields()->forEachField([&](QObject *row) {
        if (auto *info = qobject_cast<CustomWidgets::InfoLabel *>(row))
            texts.push_back(info->text().toStdString());
    });
    EXPECT_EQ(std::vector<std::string>{"Configuration version: 1"}, texts);
}

// A language switch reaches every text of the screen shown, and of a screen under another
// one, at once: each row reads as on a screen made in the new language, both ways, for a row
// of every kind that edits or shows a value in place.
TEST_F(UiScreenLooksTest, EveryKindOfRowFollowsALanguageSwitch)
{
    struct Case {
        const char *screen;
        std::vector<std::string> english, russian;  // texts of the row of the kind under test
    };
    const Case cases[] = {
        {"Settings", {"Theme:", "Light"}, {"Тема:", "Светлая"}},
        {"Settings.Notifications", {"Missed calls"}, {"Пропущенные вызовы"}},
        {"Status", {"Configuration version: 1"}, {"Версия конфигурации: 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        for (const bool covered : {false, true}) {
            SCOPED_TRACE(covered ? "switched under the language screen" : "switched while shown");
            for (const char *language : {"RU", "EN"}) {
                SCOPED_TRACE(language);
                ScreenStack::instance().goToRoot();
                open(c.screen);
                BaseScreen *screen = topScreen();
                if (covered)
                    open("Settings.Language");
                set(kCommon, "Language", language);
                if (covered)
                    key(Qt::Key_Escape);
                ASSERT_EQ(screen, topScreen());
                QCoreApplication::processEvents();
                const std::vector<std::string> texts = shownTexts(screen, m_window.get());
                for (const std::string &text : std::string(language) == "RU" ? c.russian : c.english)
                    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), text)) << text;
                // The same screen made now, in the new language.
                open(c.screen);
                QCoreApplication::processEvents();
                EXPECT_EQ(shownTexts(topScreen(), m_window.get()), texts);
                screenshot(std::string("language-") + c.screen + "-" + language + (covered ? "-covered" : ""));
            }
        }
    }
    ScreenStack::instance().goToRoot();
}

// The selected chooser row draws its texts and arrows in the colour of the other selected rows'
// texts, and gives the theme's colours back when the selection moves on.
TEST_F(UiScreenLooksTest, ASelectedChooserDrawsLikeTheOtherSelectedRows)
{
    for (const char *name : themes()) {
        SCOPED_TRACE(name);
        theme(name);
        open("Settings");
        Fields *list = fields();
        int at = -1;
        for (int i = 0; i < list->count() && at < 0; ++i)
            if (qobject_cast<ChooseWidget *>(list->field(i)))
                at = i;
        ASSERT_GT(at, 0);
        ASSERT_NE(nullptr, list->fieldButton(at + 1)) << "a plain row after the chooser";
        auto *chooser = static_cast<ChooseWidget *>(list->field(at));
        auto textColour = [&](const char *name) {
            return chooser->findChild<QPushButton *>(name)->palette().color(QPalette::ButtonText);
        };
        const QString arrows = chooser->svgColor();
        const QColor label = textColour("mLabel");
        while (list->currentIndex() < at)
            key(Qt::Key_Down);
        QCoreApplication::processEvents();
        const QColor selectedLabel = textColour("mLabel"), selectedValue = textColour("mValue");
        const QColor selectedArrows(chooser->svgColor());
        key(Qt::Key_Down);
        ASSERT_EQ(at + 1, list->currentIndex());
        QCoreApplication::processEvents();
        const QColor plain = list->fieldButton(at + 1)->textLabel()->palette().color(QPalette::WindowText);
        EXPECT_NE(label, plain) << "a selected text differs from an unselected one";
        EXPECT_EQ(plain, selectedLabel);
        EXPECT_EQ(plain, selectedValue);
        EXPECT_EQ(plain, selectedArrows);
        EXPECT_EQ(arrows, chooser->svgColor()) << "the theme's arrows again";
        EXPECT_EQ(label, textColour("mLabel"));
        ScreenStack::instance().goToRoot();
    }
}

// The name (or number) line of the calling, incoming and call screens stands on the middle of
// the screen, as the lines under it do: measured on the glyphs the window draws.
TEST_F(UiScreenLooksTest, TheCallLineStandsOnTheMiddleOfTheCallScreens)
{
    auto check = [&](const char *name) {
        SCOPED_TRACE(name);
        CallScreen *calls = ScreenStack::instance().callScreen();
        ASSERT_NE(nullptr, calls);
        BaseCallScreen *screen = calls->getCallScreenList()->getCurrentScreen();
        ASSERT_NE(nullptr, screen);
        ASSERT_EQ("CallScreen", top());
        EXPECT_EQ(1, calls->getCallScreenList()->getCallIds().size()) << "the call alone on the screen";
        QCoreApplication::processEvents();
        screenshot(std::string("call-line-") + name);
        const QImage frame = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        CallWidget *line = screen->callLine();
        const QRect area = inWindow(line, m_window.get());
        const QRect nameBand = inWindow(line->nameLabel(), m_window.get());
        const auto [left, right] = inkColumns(frame, QRect(area.left(), nameBand.top(), area.width(), nameBand.height()));
        ASSERT_GE(left, 0) << "the name line is drawn";
        const double middle = (left + right) / 2.0;
        EXPECT_NEAR(area.left() + area.width() / 2.0, middle, 2) << left << ".." << right << " in " << area.left() << ".."
                                                                  << area.right();
        EXPECT_NEAR(m_window->width() / 2.0, middle, 2);
    };
    // Every call of the screen ended as the SIP program ends it, so that the next screen shows
    // its own call alone: an ended call's screen stays in its end state until a later end.
    auto endEveryCall = [&] {
        CallScreenList *list = ScreenStack::instance().callScreen()->getCallScreenList();
        for (int round = 0; round < 3 && !list->getCallIds().isEmpty(); ++round)
            for (int id : list->getCallIds()) {
                voipRows({"delete", std::to_string(id)});
                CallsCacheList::getInstance().update();
                sendToWindow(m_window.get(), MQType::callEnd, Bytes().i32(id).i32(0));
            }
        clearCalls();
        ScreenStack::instance().goToRoot();
        flushDeletes();
    };

    NetworkState &network = Monitoring::instance().getNetworkState();
    network.ready = network.linkUp = network.usable = true;
    digits("3001");
    key(Qt::Key_Return);
    const int out = CallsManager::getInstance().getCallIdByNumber("3001");
    ASSERT_GT(out, 0) << top();
    check("calling");
    endEveryCall();

    const int in = incomingCall("2001", 1, "ringing");
    sendToWindow(m_window.get(), MQType::callReceiveInvite, Bytes().i32(in).u8(0).u8(0).i32(0).u8(0));
    check("incoming");
    voipRows({"talk", std::to_string(in)});
    CallsCacheList::getInstance().update();
    sendToWindow(m_window.get(), MQType::callTalking, Bytes().i32(in).u8(0));
    check("answered");
    endEveryCall();
}

// The check and loading marks stand on their row's middle line, as the text does.
TEST(UiRowMarksTest, MarksStandOnTheTextsMiddleLine)
{
    WidgetGallery gallery;
    for (WidgetGallery::Theme theme : WidgetGallery::themes()) {
        SCOPED_TRACE(WidgetGallery::themeName(theme));
        gallery.setTheme(theme);
        auto *list = new ButtonFieldsWidget(3);
        for (int i = 0; i < 3; ++i) {
            auto *row = new FieldButton(QString("Row %1").arg(i), list);
            row->addCheckIcon();
            row->setCheckIconState(i == 2 ? 1 : 2);
            list->addWidget(row);
        }
        gallery.place(list, WidgetGallery::Area::Body);
        list->show();
        gallery.save("lists", "marks", "middle");
        for (int i = 0; i < 3; ++i) {
            FieldButton *row = list->fieldButton(i);
            const QRect text = inWindow(row->textLabel(), gallery.frame());
            const QRect mark = inWindow(row->checkIcon(), gallery.frame());
            EXPECT_NEAR(text.center().y(), mark.center().y(), 2) << i;
            EXPECT_LE(mark.height(), row->height());
        }
        delete list;
    }
}

}  // namespace
