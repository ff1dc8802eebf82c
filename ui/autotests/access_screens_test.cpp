// The access check in front of the system settings and the per-account do-not-disturb screen
// in the real window over the shipped menu, with the real broker and sim-configd: the
// references are written encrypted into the daemon's tree with the platform's key; what the
// check asks, refuses and opens, and the eight lines the custom DND screen writes.

#include <QElapsedTimer>

#include "ConfigWrites.h"
#include "UiScreens.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/customwidgets/CheckBox.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/led/Led.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/CheckAccessScreen.h"
#include "menumanager/screens/CustomDNDScreen.h"

using namespace ui_test;
using phone_test::countOf;

namespace {

const char kAccess[] = "config.System.Access.Menu";
const char kPin[] = "config.System.PIN";
const char kPasswords[] = "config.System.Passwords";
const char kPassword[] = "7531";
const char kPinCode[] = "2468";

std::string dndNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".SupplementaryServices.DND";
}

class UiAccessScreensTest : public UiScreensTest {
protected:
    // The tree starts without the check switch and without a PIN.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                          "\nconfig.Trace.Quillon Debug true\n"
                                          "config.UserInterface.Common Language EN\n"
                                          "config.VoIP.Accounts.Account1.Common Enable true\n"
                                          "config.VoIP.Accounts.Account2.Common Enable true\n",
                                      {"config.System.Access.Menu Password", "config.System.PIN Code"}));
    }
    void SetUp() override
    {
        UiScreensTest::SetUp();
        CheckAccessScreen::resetFailures();
        m_writes.reset(new ConfigWrites(m_window.get()));
        m_log.take();
    }
    void TearDown() override
    {
        m_writes.reset();
        CheckAccessScreen::resetFailures();
        UiScreensTest::TearDown();
    }

    static void set(const char *node, const char *param, const std::string &value)
    {
        ASSERT_TRUE(UiSettings::set({{node, param, value.c_str()}})) << node << " " << param << " " << value;
    }
    static CheckAccessScreen *check() { return topAs<CheckAccessScreen>(); }
    static std::string head()
    {
        auto *label = check() ? dynamic_cast<Label *>(check()->getTopWidget()) : nullptr;
        return label ? label->mainLabel()->text().toStdString() : "";
    }
    static std::string bannerText()
    {
        InfoBanner *banner = check() ? check()->banner() : nullptr;
        return banner && banner->isVisible() ? banner->text().toStdString() : "";
    }
    // Typed as the keypad does; in password mode the layout key first steps to digits.
    void type(const std::string &text)
    {
        if (check() && check()->mode() == CheckAccessScreen::Password)
            while (m_layoutSteps++ < 3)
                key(Qt::Key_F3);
        digits(text);
    }
    // F1 closes the banner while it shows; once its time has hidden it, F1 is the screen's.
    void closeBanner()
    {
        if (!bannerText().empty())
            key(Qt::Key_F1);
    }
    // OK, then the banner closed by its F1 when it came up.
    void ok()
    {
        key(Qt::Key_F4);
        closeBanner();
    }
    FuncButton *funcKey(int code) const { return m_window->getFuncBtnWidgetLeft()->button(code); }

    std::unique_ptr<ConfigWrites> m_writes;
    int m_layoutSteps = 0;
};

}  // namespace

// Only the exact "false" lets the system settings open without the check; anything else,
// the switch missing included, asks for it.
TEST_F(UiAccessScreensTest, CheckIsSkippedOnlyWhenTheSwitchIsExactlyFalse)
{
    const struct {
        const char *value;  // null: absent
        bool asks;
    } rows[] = {{nullptr, true}, {"TRUE", true}, {"1", true}, {"no", true}, {"false", false}, {"true", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value ? row.value : "absent");
        if (row.value)
            set(kAccess, "Password", row.value);
        open("Settings.CheckAccess");
        EXPECT_EQ(row.asks ? "Settings.CheckAccess" : "Settings.System", top());
        if (!row.asks) {
            key(Qt::Key_Escape);
            EXPECT_EQ("RootState", top()) << "back does not return to the check";
        }
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
}

// Without a PIN the administrator password is asked for, with the layout key; wrong entries
// show the failure text for two seconds and are cleared; the right one replaces the check
// with the system settings. Neither text reaches the log.
TEST_F(UiAccessScreensTest, PasswordIsAskedWithoutAPin)
{
    set(kAccess, "Password", "true");
    set(kPasswords, "AdminPassword", encryptedSecret(kPassword));
    open("Settings.CheckAccess");
    ASSERT_NE(nullptr, check());
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found: Code")) << "the PIN is absent";
    EXPECT_EQ(CheckAccessScreen::Password, check()->mode());
    EXPECT_EQ("Enter the password", head());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonChangeKeyboard", ""}), softkeys());

    // OK on nothing: nothing happens.
    key(Qt::Key_F4);
    EXPECT_EQ("", bannerText());
    EXPECT_EQ("Settings.CheckAccess", top());

    // The first character brings the erase and OK keys; erasing the last takes the erase away.
    type("1");
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", "buttonOk"}),
              softkeys());
    key(Qt::Key_F2);
    EXPECT_TRUE(check()->currentInput()->isEmpty());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonChangeKeyboard", "buttonOk"}), softkeys());

    // A wrong entry: the text for two seconds, the entry cleared.
    type("753");
    QElapsedTimer shown;
    shown.start();
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong password", bannerText());
    EXPECT_TRUE(check()->currentInput()->isEmpty()) << "a refused entry is cleared";
    screenshot("access-check-wrong-password");
    EXPECT_TRUE(QTest::qWaitFor([] { return bannerText().empty(); }, 4000));
    EXPECT_GE(shown.elapsed(), 1900);
    EXPECT_EQ("Settings.CheckAccess", top());

    // The refusal took the line back to its first layout.
    m_layoutSteps = 0;
    type(kPassword);
    screenshot("access-check-password");
    key(Qt::Key_F4);
    EXPECT_EQ("Settings.System", top());
    const std::string log = m_log.take();
    EXPECT_EQ(1u, countOf(log, "Incorrect password was entered"));
    EXPECT_EQ(1u, countOf(log, "Correct password was entered"));
    EXPECT_EQ(std::string::npos, log.find(kPassword)) << log;
    EXPECT_EQ(std::string::npos, log.find("753\n")) << log;
    key(Qt::Key_Escape);
    EXPECT_EQ("RootState", top()) << "back skips the check";
}

// With a PIN the PIN is asked for, without the layout key; an empty PIN asks the password.
TEST_F(UiAccessScreensTest, PinIsAskedWhenOneIsSet)
{
    set(kAccess, "Password", "true");
    set(kPasswords, "AdminPassword", encryptedSecret(kPassword));
    set(kPin, "Code", encryptedSecret(kPinCode));
    open("Menu");
    open("Settings");
    open("Settings.CheckAccess");
    ASSERT_NE(nullptr, check());
    EXPECT_EQ(CheckAccessScreen::Pin, check()->mode());
    EXPECT_EQ("Enter the PIN", head());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", ""}), softkeys());
    screenshot("access-check-pin");
    // A language switch keeps the prompt, not the menu's title.
    set("config.UserInterface.Common", "Language", "RU");
    EXPECT_EQ("Введите PIN-код", head());
    set("config.UserInterface.Common", "Language", "EN");
    EXPECT_EQ("Enter the PIN", head());

    type(kPassword);
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong PIN", bannerText());
    screenshot("access-check-wrong-pin");
    key(Qt::Key_F1);
    type(kPinCode);
    ok();
    EXPECT_EQ("Settings.System", top());
    key(Qt::Key_Escape);
    EXPECT_EQ("Settings", top()) << "back skips the check";

    // The default tree's PIN: present and empty, so the check asks quietly.
    set(kPin, "Code", "");
    m_log.take();
    open("Settings.CheckAccess");
    ASSERT_NE(nullptr, check());
    EXPECT_EQ(CheckAccessScreen::Password, check()->mode());
    EXPECT_EQ(std::string::npos, m_log.take().find("Param not found")) << "an empty PIN is no missing one";
}

// After three wrong entries in a row each further attempt waits longer, and says so; the
// right entry during the wait is refused too. The count lasts across visits. The wait is
// measured on a clock the test moves, so a slow key or screenshot takes none of it.
TEST_F(UiAccessScreensTest, RepeatedFailuresMakeTheNextAttemptWait)
{
    CheckAccessScreen::setWaitStepForTest(1000);
    auto now = std::chrono::steady_clock::now();
    CheckAccessScreen::setClockForTest([&now] { return now; });
    set(kAccess, "Password", "true");
    set(kPin, "Code", encryptedSecret(kPinCode));
    open("Settings.CheckAccess");
    for (int i = 0; i < 2; ++i) {
        type("1111");
        key(Qt::Key_F4);
        EXPECT_EQ("Wrong PIN", bannerText()) << i;
        closeBanner();
    }
    // Leaving and coming back does not start the count again.
    key(Qt::Key_Escape);
    open("Settings.CheckAccess");
    type("1111");
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong PIN\nTry again in 1 s", bannerText());
    screenshot("access-check-wait");
    closeBanner();
    type(kPinCode);
    key(Qt::Key_F4);
    EXPECT_EQ("Try again in 1 s", bannerText());
    EXPECT_EQ("Settings.CheckAccess", top());
    closeBanner();

    // The refused entry stays for a later OK; a wrong one after the wait waits longer.
    now += std::chrono::milliseconds(1100);
    for (size_t i = 0; i < sizeof kPinCode - 1; ++i)
        key(Qt::Key_F2);
    type("1111");
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong PIN\nTry again in 2 s", bannerText()) << "the fourth failure waits longer";
    closeBanner();
    now += std::chrono::milliseconds(1900);
    type(kPinCode);
    key(Qt::Key_F4);
    EXPECT_EQ("Try again in 1 s", bannerText()) << "the wait is not over";
    closeBanner();
    now += std::chrono::milliseconds(200);
    for (size_t i = 0; i < sizeof kPinCode - 1; ++i)
        key(Qt::Key_F2);
    type(kPinCode);
    key(Qt::Key_F4);
    EXPECT_EQ("Settings.System", top());

    // A success starts the count again.
    key(Qt::Key_Escape);
    open("Settings.CheckAccess");
    type("1111");
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong PIN", bannerText());
}

// A reference that cannot be decrypted, or none at all, refuses like a wrong entry.
TEST_F(UiAccessScreensTest, UnreadableReferenceRefuses)
{
    set(kAccess, "Password", "true");
    set(kPin, "Code", "bm90IGVuY3J5cHRlZA==");
    open("Settings.CheckAccess");
    type(kPinCode);
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong PIN", bannerText());
    EXPECT_EQ("Settings.CheckAccess", top());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("the stored value could not be decrypted: ")) << log;
    EXPECT_NE(std::string::npos, log.find("Incorrect password was entered")) << log;
    key(Qt::Key_F1);
    key(Qt::Key_Escape);

    // No PIN and no administrator password: nothing opens the settings.
    set(kPin, "Code", "");
    set(kPasswords, "AdminPassword", "");
    open("Settings.CheckAccess");
    type("1");
    key(Qt::Key_F4);
    EXPECT_EQ("Wrong password", bannerText());
    EXPECT_EQ("Settings.CheckAccess", top());
}

// Every system settings screen goes through the check: from a Screen key (the wanted one opens
// after the right entry) and from the menu itself; once inside, their children open directly.
TEST_F(UiAccessScreensTest, SystemSettingsChildrenOpenThroughTheCheck)
{
    set(kAccess, "Password", "true");
    set(kPin, "Code", encryptedSecret(kPinCode));
    ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Buttons.F6", "Params", "Screen=Settings.System.Network"},
                                 {"config.UserInterface.Buttons.F6", "Function", "Screen"}}));
    key(Qt::Key_F6);
    ASSERT_NE(nullptr, check());
    EXPECT_EQ("Settings.System.Network", check()->target().toStdString());
    type(kPinCode);
    key(Qt::Key_F4);
    EXPECT_EQ("Settings.System.Network", top());
    key(Qt::Key_Escape);
    EXPECT_EQ("RootState", top());

    // A menu that names a child directly.
    open("Menu");
    open("Settings.System.Accounts.Account1");
    ASSERT_NE(nullptr, check());
    EXPECT_EQ("Settings.System.Accounts.Account1", check()->target().toStdString());
    key(Qt::Key_Escape);
    EXPECT_EQ("Menu", top());
    open("Settings.System");
    ASSERT_NE(nullptr, check());
    type(kPinCode);
    key(Qt::Key_F4);
    ASSERT_EQ("Settings.System", top());
    open("Settings.System.Network");
    EXPECT_EQ("Settings.System.Network", top()) << "inside, no second check";
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    EXPECT_EQ("Menu", top());
    EXPECT_FALSE(CheckAccessScreen::guards(std::string("Settings.Systems")));
    EXPECT_FALSE(CheckAccessScreen::guards(std::string("Settings")));
}

// The all key: an unchecked current row switches DND on for all eight accounts in one event,
// a checked one off, and every row follows; the DND key's LED follows the current account.
TEST_F(UiAccessScreensTest, CustomDndSetsAllAccountsFromTheCurrentRow)
{
    for (int account = 1; account <= 8; ++account)
        set(dndNode(account).c_str(), "Enable", account == 2 ? "true" : "false");
    ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Buttons.F5", "Function", "DND"}}));
    FuncButton *dndKey = funcKey(4);
    ASSERT_NE(nullptr, dndKey);
    EXPECT_EQ(LED::off, dndKey->ledMode());

    open("CustomDND");
    auto *screen = topAs<CustomDNDScreen>();
    ASSERT_NE(nullptr, screen);
    auto rows = [&] {
        std::string out;
        for (int i = 0; i < screen->fields()->count(); ++i) {
            auto *box = qobject_cast<CustomWidgets::CheckBox *>(screen->fields()->field(i));
            out += box ? (box->isChecked() ? "x" : "-") : "?";
        }
        return out;
    };
    EXPECT_EQ("-x------", rows());
    screenshot("custom-dnd");

    const struct {
        const char *value;
        const char *rows;
        int led;
    } presses[] = {{"true", "xxxxxxxx", LED::freeze}, {"false", "--------", LED::off}};
    for (const auto &press : presses) {
        SCOPED_TRACE(press.value);
        key(Qt::Key_F3);
        std::string all;
        for (int account = 1; account <= 8; ++account)
            all += (account > 1 ? "\n" : "") + dndNode(account) + " Enable " + press.value;
        EXPECT_EQ((std::vector<std::string>{all}), m_writes->take());
        EXPECT_EQ(press.rows, rows());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return RConfiguration::optionalString(dndNode(8), "Enable") == std::string(press.value) &&
                       dndKey->ledMode() == press.led;
            },
            5000))
            << "account 8 (disabled) and the key's LED";
        if (press.led == LED::freeze)
            screenshot("custom-dnd-all");
    }

    // On a row that is no check box the key changes nothing.
    auto *other = new CustomDNDScreen(
        dynamic_cast<MenuConfig::MenuScreen *>(ScreenFactory::instance().getConfigObject("Settings.Audio")), m_window.get());
    ScreenFactory::instance().attachWidgets(other);
    ScreenStack::instance().showScreen(other, nullptr);
    m_log.take();
    other->actionSetAll();
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("actionSetAll(): Button is null"));
}
