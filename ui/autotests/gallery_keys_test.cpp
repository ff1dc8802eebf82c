// Function keys, soft-key bars and input lines in the gallery frame (WidgetGallery.h), in
// both themes: the two columns with the recording command's labels and icons, the bars of
// the dial-number screen and of a text-entry screen, every input line in its states.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <memory>

#include "KeyTestSupport.h"
#include "WidgetGallery.h"
#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/InputTextWidget.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/TimeEditWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/Files.h"

using ui_test::CommandScript;
using ui_test::RecordingCommand;
using ui_test::WidgetGallery;

namespace {

// Builds function keys, soft-key bars and input lines in chosen states, saves each in both themes
// and checks widths, texts and the mark of an invalid entry. A function key takes its look from
// two places that setFunction fills, the key's entry in the configuration and a scripted command
// registered for its type, so the keys are set up before the columns are created. The bars are
// built from the phone's parsed menu file, the input lines from a table of small factories.
// Registered commands and the test clock are static and outlive the fixture, so the cases that set
// them clear them at their end.
class UiGalleryKeysTest : public ::testing::Test {
protected:
    // activateWindow only asks for activation; the wait confirms it. GoogleTest skips the test
    // body after a fatal failure in SetUp, so no case goes on with an inactive frame.
    void SetUp() override
    {
        RConfiguration::instance().setValue("config.UserInterface.Common", "Language", "EN");
        m_gallery.frame()->show();
        m_gallery.frame()->activateWindow();
        // Lines show their cursor and the editor its current field in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_gallery.frame()));
    }
    // Every theme: a screenshot of the frame as it stands.
    void saveBoth(const std::string &group, const std::string &widget, const std::string &state)
    {
        // Changes the theme and nothing else, which suits widgets whose look follows from that
        // alone. The function keys need updateLanguage after each change and so have a loop of
        // their own.
        for (auto theme : WidgetGallery::themes()) {
            m_gallery.setTheme(theme);
            m_gallery.save(group, widget, state);
        }
    }
    // The configuration is shared by all cases, so Params is written empty too, lest an older
    // value go with the new function. The script belongs to the command type and not to the key:
    // two keys of one type cannot show different labels.
    static void setFunction(const std::string &key, const char *function, const CommandScript &script, int type)
    {
        RConfiguration::instance().setValue("config.UserInterface.Buttons." + key, "Function", function);
        RConfiguration::instance().setValue("config.UserInterface.Buttons." + key, "Params", "");
        RecordingCommand::registerType(type, script);
    }

    WidgetGallery m_gallery;
};

CommandScript script(const char *text, int image, int colour)
{
    CommandScript s;
    s.text = text;
    s.imageNumber = image;
    s.colour = colour;
    return s;
}

TEST_F(UiGalleryKeysTest, FunctionKeyColumns)
{
    // One function per key, so that each type's row writes its own label and icon.
    setFunction("F5", "Call", script("Reception", 2, 0), BaseFuncButton::Call);
    setFunction("F6", "Account", script("Line 1", 1, 0), BaseFuncButton::Account);
    setFunction("F7", "DND", script("Do not disturb", 13, 1), BaseFuncButton::DND);
    setFunction("F8", "Screen", script("Conference room on the second floor", 3, 0), BaseFuncButton::Screen);
    setFunction("F9", "", script("", 16, 0), BaseFuncButton::None);
    setFunction("F10", "CFU", script("Forward all", 5, 1), BaseFuncButton::CFU);
    setFunction("F11", "Pickup", script("Pickup", 14, 0), BaseFuncButton::Pickup);
    setFunction("F12", "GroupPickup", script("Group pickup of the sales team", 15, 1), BaseFuncButton::GroupPickup);
    setFunction("F13", "SwitchAccount", script("Switch line", 4, 0), BaseFuncButton::SwitchAccount);
    // Shares its type with F9, which works because both register the same empty script. An unknown
    // function name must end as a narrow key, just like an empty one.
    setFunction("F14", "Whatever", script("", 16, 0), BaseFuncButton::None);

    auto *left = new FuncButtonsWidget;
    auto *right = new FuncButtonsWidget;
    // In the checks below button(n) is key F(n+1): the left column holds 4 to 8, which are F5 to
    // F9, and the right one 9 to 13, which are F10 to F14.
    left->createButtons(false, 0, 5);
    right->createButtons(false, 1, 5);
    m_gallery.place(left, WidgetGallery::Area::FuncLeft);
    m_gallery.place(right, WidgetGallery::Area::FuncRight);
    for (auto theme : WidgetGallery::themes()) {
        m_gallery.setTheme(theme);
        // The commands draw their icons in the theme's colours: again after a theme change.
        for (FuncButtonsWidget *column : {left, right})
            column->updateLanguage();
        m_gallery.save("keys", "FuncButtons", "labels-icons");
        EXPECT_EQ(240, left->button(4)->width());
        EXPECT_EQ(FuncButton::kNarrowWidth, left->button(8)->width()) << "no command: narrow";
        EXPECT_EQ(FuncButton::kNarrowWidth, right->button(13)->width());
        // U+2026 is the ellipsis. Button 7 is F8 with the conference room's label and button 11 is
        // F12 with the sales team's, both too long for a key.
        EXPECT_TRUE(left->button(7)->shownText().endsWith(QChar(0x2026)));
        EXPECT_TRUE(right->button(11)->shownText().endsWith(QChar(0x2026)));
        // mapTo turns the key's corner into frame coordinates, so the test covers the column's
        // place in the frame as well as the key's place in the column.
        const QRect inFrame(left->button(4)->mapTo(m_gallery.frame(), QPoint(0, 0)), left->button(4)->size());
        EXPECT_TRUE(m_gallery.frame()->rect().contains(inFrame)) << "not clipped";
    }
    RecordingCommand::unregisterAll();
}

TEST_F(UiGalleryKeysTest, SoftkeyBars)
{
    // Declared outside the loop because config points into the tree reached through the parser and
    // is used until the end of each pass.
    MenuParser parser;
    parser.parse(phone_test::rootPath("/etc/quillon/menu-config.yaml"));
    for (const char *screen : {"DialNumber", "History.Options.AddToContacts"}) {
        SCOPED_TRACE(screen);
        // A dynamic_cast of null gives null, so the ASSERT below catches both a screen that is not
        // found and a node of another kind.
        auto *config = dynamic_cast<const MenuConfig::ScreenConfig *>(parser.rootScreen()->find(screen));
        ASSERT_NE(nullptr, config);
        auto *bar = new SoftkeyWidget(config->buttons(), config->defaultState(), nullptr);
        bar->setObjectName("menuSoftKeys");
        m_gallery.place(bar, WidgetGallery::Area::SoftKeys);
        bar->show();
        // A bar without this key gives a null pointer here and skips the branch.
        if (Softkey *layout = bar->softkeys().value("buttonChangeKeyboard")) {
            layout->changeKeyboardLayout("Abc");
            EXPECT_EQ("Abc", layout->QPushButton::text().toStdString());
        }
        saveBoth("keys", "SoftkeyWidget", screen);
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(bar->softkey(i)->width(), 150) << "four equal positions";
        // Removed before the next screen's bar is placed, so that two bars never share the area.
        delete bar;
    }
}

TEST_F(UiGalleryKeysTest, InputLinesInTheirStates)
{
    // Each row holds a factory and not a finished widget, so a line is made only at its turn,
    // after the clock has been set. The border flag says whether the invalid style must be found
    // in the editor's sheet.
    const struct {
        const char *widget;
        const char *state;
        std::function<BaseInputWidget *()> make;
        bool border;
    } lines[] = {
        {"InputTextWidget", "placeholder", [] { return new InputTextWidget(nullptr, "Enter a name"); }, false},
        {"InputTextWidget", "pending",
         [] {
             auto *line = new InputTextWidget(nullptr, QString());
             // No finishEnterSymbol follows the last key, unlike in the password line below, so
             // the last symbol is not closed here.
             for (char key : {'4', '4', '3', '3', '5', '5', '5', '5', '5', '5'})
                 line->inputKey(key);
             return line;
         },
         false},
        {"InputIpWidget", "valid",
         [] {
             auto *line = new InputIpWidget;
             line->setText("192.168.0.1");
             return line;
         },
         false},
        {"InputIpWidget", "invalid",
         [] {
             auto *line = new InputIpWidget;
             // The last part is one above 255, the largest value a part may have.
             line->setText("192.168.0.256");
             return line;
         },
         true},
        {"InputPasswordWidget", "bullets",
         [] {
             auto *line = new InputPasswordWidget(nullptr, QString());
             // Each symbol is closed at once, the last one included, so none is left waiting for
             // another press of its key.
             for (char key : {'2', '3', '4', '5'}) {
                 line->inputKey(key);
                 line->finishEnterSymbol();
             }
             return line;
         },
         false},
        {"InputPINWidget", "bullets",
         [] {
             auto *line = new InputPINWidget(nullptr, QString());
             for (char key : {'1', '9', '8', '4'})
                 line->inputKey(key);
             return line;
         },
         false},
        {"InputNumberWidget", "placeholder", [] { return new InputNumberWidget(nullptr, "Number"); }, false},
        {"TimeEditWidget", "valid", [] { return new TimeEditWidget; }, false},
        {"TimeEditWidget", "invalid",
         [] {
             auto *line = new TimeEditWidget;
             // Both the hour, above 23, and the minute, above 59, are out of range.
             line->setText("25:61:00");
             return line;
         },
         true},
        {"DateEditWidget", "valid", [] { return new DateEditWidget; }, false},
        {"DateEditWidget", "invalid",
         [] {
             auto *line = new DateEditWidget;
             // April has 30 days: each number is in its usual range and only the calendar rules
             // the date out.
             line->setText("31.04.2024");
             return line;
         },
         true},
    };
    // A fixed time makes the pictures of the time and date editors the same in every run.
    Clock::setTestTime(QDateTime(QDate(2024, 5, 6), QTime(9, 5, 7)));
    for (const auto &l : lines) {
        SCOPED_TRACE(std::string(l.widget) + " " + l.state);
        BaseInputWidget *line = l.make();
        m_gallery.place(line, WidgetGallery::Area::Body);
        line->show();
        // Showing the editors fills them with now: the invalid ones are typed again.
        if (std::string(l.state) == "invalid" && line->inputType() >= BaseInputWidget::Date)
            line->setText(std::string(l.widget) == "TimeEditWidget" ? "25:61:00" : "31.04.2024");
        saveBoth("lines", l.widget, l.state);
        // The style and the height are read from the editor inside the line, since that is where
        // the invalid border is put.
        auto *edit = line->findChild<QLineEdit *>();
        ASSERT_NE(nullptr, edit);
        EXPECT_EQ(l.border, edit->styleSheet().contains(BaseInputWidget::kInvalidStyle));
        EXPECT_GT(edit->height(), 40) << "readable at arm's length";
        delete line;
    }
    // The test time is static and would otherwise stay in force for the tests that follow.
    Clock::setTestTime(QDateTime());
}

}  // namespace
