// The ring-tone and image choosers in the real window over the shipped menu, with the real
// broker, sim-configd, the `control` stand-in of sim/bin (its argument vectors recorded in the
// run root) and the real media engine on a sound device of files: the catalogue rows of
// sounds.db and images.db, the stored choice, what a choice runs or writes, the previews, and
// the module's loading note.
#include <sqlite3.h>

#include <QCoreApplication>

#include <cstdio>

#include "UiSettingScreens.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/PreviewImage.h"
#include "menumanager/screens/ImagesScreen.h"
#include "menumanager/screens/RingtonesScreen.h"
#include "testing/Tone.h"

using namespace ui_test;
using phone_test::readFile;
using phone_test::rootPath;

namespace {

const char kRingtonesNode[] = "config.UserInterface.Audio.Ringtones";
const char kBackgroundNode[] = "config.UserInterface.Display.Background";
const char kPlaybackState[] = "/tmp/.sound_playback_state";
const char kControlLog[] = "/tmp/control.log";

class UiCatalogueChoosersTest : public UiSettingScreensTest {
protected:
    static void SetUpTestSuite()
    {
        // The choosers and the audio control run `control` by name: the stand-in first.
        const std::string path = phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        startSettings("config.Trace.Mirth Debug true\n");
        // Catalogue rows of the tool's making beside those of the layout, names that are no
        // plain file name among them; files only where a preview needs one.
        sql("/mnt/nand/sounds/sounds.db", "INSERT OR IGNORE INTO Ringtones (name) VALUES ('a b.wav'), ('-x.wav'), "
                                          "('../x.wav'), ('d.wav'), ('e.wav');");
        sql("/mnt/nand/images/images.db", "INSERT OR IGNORE INTO Images (name, type) VALUES ('../x.png', 'custom'), "
                                          "('mine.png', 'custom'), ('other.png', 'console');");
        phone_test::writeFile(rootPath("/usr/sound/ringtones/a b.wav"), readFile(rootPath("/usr/sound/ringtones/chime.wav")));
        phone_test::writeFile(rootPath("/usr/images/custom/mine.png"), readFile(rootPath("/usr/images/phone/sunrise.png")));
    }
    static void sql(const char *db, const char *statement)
    {
        sqlite3 *handle = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(rootPath(db).c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)) << db;
        sqlite3_busy_timeout(handle, 5000);  // the program may be writing the file
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(handle, statement, nullptr, nullptr, nullptr)) << sqlite3_errmsg(handle);
        sqlite3_close(handle);
    }

    void SetUp() override
    {
        UiSettingScreensTest::SetUp();
        unlink(rootPath(kControlLog).c_str());
    }

    // The rows of the top chooser: the name each, "*" before the checked one.
    static std::vector<std::string> rows()
    {
        auto *screen = dynamic_cast<MenuState *>(topScreen());
        return radioRows(screen ? screen->fields() : nullptr);
    }
    static std::string checked()
    {
        for (const std::string &row : rows())
            if (row[0] == '*')
                return row.substr(1);
        return "";
    }
    // The argument vectors `control` ran with since the last take, one JSON array each.
    std::vector<std::string> controlRuns()
    {
        const std::string text = readFile(rootPath(kControlLog));
        unlink(rootPath(kControlLog).c_str());
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Highlights row (from 0) of the top list, as the arrow keys do.
    void highlight(int row)
    {
        auto *screen = dynamic_cast<MenuState *>(topScreen());
        ASSERT_NE(nullptr, screen);
        while (screen->fields()->currentIndex() > row)
            key(Qt::Key_Up);
        while (screen->fields()->currentIndex() < row)
            key(Qt::Key_Down);
    }
    static std::string playbackState()
    {
        const std::string text = readFile(rootPath(kPlaybackState));
        return text.substr(0, text.find('\0'));
    }
    static bool playback(const std::string &state)
    {
        return QTest::qWaitFor([&] { return playbackState() == state; }, 5000);
    }
    // Runs act and waits until the window has had the notice of the value act changes. The
    // program's copy of a value changes on the configuration thread before the notice is
    // queued for the window, so a wait for the copy alone may end before the window reacted.
    static bool noticed(const char *node, const char *param, const std::function<void()> &act)
    {
        LastSubscriber probe(node, param);
        if (!probe.attached())
            return false;
        act();
        return QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return probe.seen();
            },
            5000);
    }
};

TEST_F(UiCatalogueChoosersTest, RingtoneRowsComeFromTheCatalogueAndAChoiceGoesToTheControlToolAsArguments)
{
    const std::vector<std::string> names{"default_ringtone.wav", "chime.wav", "bells.wav", "a b.wav",
                                         "-x.wav",               "../x.wav",  "d.wav",          "e.wav"};
    // No stored ring tone: the default one is checked.
    set(kRingtonesNode, "Account2", "");
    open("Settings.Audio.Ringtones.Account2");
    auto *screen = topAs<RingtonesScreen>();
    ASSERT_NE(nullptr, screen);
    std::vector<std::string> expected = names;
    expected[0] = "*" + expected[0];
    EXPECT_EQ(expected, rows());
    EXPECT_EQ((std::vector<std::string>{R"(["ringtone", "unpack"])"}), controlRuns()) << "each entry unpacks first";
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonPlay", "buttonOk"}), softkeys());
    screenshot("settings-ringtones");

    // A choice is the tool's to store: the name reaches it as one argument, nothing is written.
    key(Qt::Key_4);
    EXPECT_EQ((std::vector<std::string>{R"(["ringtone", "set", "2", "a b.wav"])"}), controlRuns());
    EXPECT_EQ("a b.wav", checked());
    key(Qt::Key_Return);
    EXPECT_TRUE(controlRuns().empty()) << "the checked row again runs nothing";
    // When the tool fails, the check goes back to the ring tone it kept.
    phone_test::writeFile(rootPath("/tmp/control.fail"), "ringtone set 2 bells.wav\n");
    m_log.take();
    key(Qt::Key_3);
    EXPECT_EQ((std::vector<std::string>{R"(["ringtone", "set", "2", "bells.wav"])"}), controlRuns());
    EXPECT_NE(std::string::npos, m_log.take().find("control ringtone set 2 ended with 1"));
    EXPECT_EQ("a b.wav", checked());
    unlink(rootPath("/tmp/control.fail").c_str());

    // Names that would leave the folder or read as an option are listed but refused.
    for (int row : {4, 5}) {
        SCOPED_TRACE(names[row]);
        m_log.take();
        key(Qt::Key_1 + row);
        EXPECT_TRUE(controlRuns().empty());
        EXPECT_EQ("a b.wav", checked());
        EXPECT_NE(std::string::npos, m_log.take().find("Choice refused: \"" + names[row] + "\" is not a plain file name"));
    }

    // The stored value changed elsewhere moves the check; a name the list lacks leaves it.
    set(kRingtonesNode, "Account2", "chime.wav");
    EXPECT_EQ("chime.wav", checked());
    set(kRingtonesNode, "Account2", "gone.wav");
    EXPECT_EQ("chime.wav", checked());
    set(kRingtonesNode, "Account1", "d.wav");
    EXPECT_EQ("chime.wav", checked()) << "another account's ring tone";
    EXPECT_TRUE(m_writes->take().empty());

    // Eight rows: the list scrolls to keep the highlighted one in view.
    Fields *fields = screen->fields();
    EXPECT_EQ(0, fields->firstVisibleRow());
    highlight(7);
    EXPECT_GT(fields->firstVisibleRow(), 0);
    EXPECT_EQ(fields->scrollMaximum(), fields->firstVisibleRow()) << "the last page";
    EXPECT_TRUE(fields->field(7)->isVisible());
    EXPECT_FALSE(fields->field(0)->isVisible());
    screenshot("settings-ringtones-scrolled");

    // A second entry unpacks again.
    screen->actionBack();
    flushDeletes();
    open("Settings.Audio.Ringtones.Account2");
    EXPECT_EQ((std::vector<std::string>{R"(["ringtone", "unpack"])"}), controlRuns());
    set(kRingtonesNode, "Account1", "default_ringtone.wav");
    set(kRingtonesNode, "Account2", "default_ringtone.wav");
}

TEST_F(UiCatalogueChoosersTest, RingtonePreviewPlaysTheHighlightedRowAndStopsOnMovesLeavingAndCalls)
{
    MediaEngine mirth;
    ASSERT_TRUE(mirth.startWithSound(std::vector<uint8_t>(3200, 0))) << mirth.output();
    Audio::getInstance().resetForTest();
    Audio::getInstance().updateStandbyMode();
    open("Settings.Audio.Ringtones.Account1");
    controlRuns();
    auto *screen = topAs<RingtonesScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ("default_ringtone.wav", checked());

    // The highlighted row plays, not the checked one; played twice it is sent once.
    highlight(1);
    m_log.take();
    const size_t before = phone_test::rawSampleCount(MediaEngine::speakerPath());
    key(Qt::Key_F3);
    screen->actionPlay();
    EXPECT_TRUE(playback("playing chime.wav")) << playbackState();
    EXPECT_TRUE(screen->isPlaying());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonStop", "buttonOk"}), softkeys());
    EXPECT_EQ(1u, phone_test::countOf(m_log.take(), "Send to Mirth. playTone { type=Ringtone }"));
    // Heard: the chime's first note (880 Hz) reaches the speaker.
    double loudest = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<int16_t> heard = phone_test::readRawSamples(MediaEngine::speakerPath(), before);
            for (size_t at = 0; at + 800 <= heard.size(); at += 400)
                loudest = std::max(loudest, phone_test::toneAmplitude(heard.data() + at, 800, 880, 16000));
            return loudest > 1000;
        },
        5000))
        << loudest;
    screenshot("settings-ringtone-preview");
    key(Qt::Key_F3);
    EXPECT_TRUE(playback("stopped")) << playbackState();
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonPlay", "buttonOk"}), softkeys());
    EXPECT_TRUE(controlRuns().empty()) << "a preview runs no control command";

    // Every way of leaving the preview stops it and puts the play key back.
    const struct {
        const char *what;
        std::function<void()> act;
    } stops[] = {
        {"move down", [&] { key(Qt::Key_Down); }},
        {"move up", [&] { key(Qt::Key_Up); }},
        {"incoming call", [&] { EXPECT_FALSE(screen->processVoIPCallReceiveInvite(nullptr)) << "the call screens still get the call"; }},
        {"exit", [&] { screen->exit(); }},
        {"another screen on top", [&] {
             open("Settings.Display.Background");
             topScreen()->actionBack();
             flushDeletes();
         }},
    };
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.what);
        highlight(3);
        key(Qt::Key_F3);
        ASSERT_TRUE(playback("playing a b.wav")) << playbackState();
        stop.act();
        EXPECT_TRUE(playback("stopped")) << playbackState();
        EXPECT_FALSE(screen->isPlaying());
        EXPECT_EQ("buttonPlay", softkeys()[2]);
        screen->show();
    }

    // Nothing plays, and Stop is not offered, for a refused name or a silenced ringer.
    highlight(4);
    m_log.take();
    key(Qt::Key_F3);
    EXPECT_NE(std::string::npos, m_log.take().find("Preview refused: \"-x.wav\" is not a plain file name"));
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ("buttonPlay", softkeys()[2]);
    set("config.UserInterface.Audio.SpeakerVolume", "Ringtone", "0");
    highlight(1);
    key(Qt::Key_F3);
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ("buttonPlay", softkeys()[2]);
    EXPECT_EQ("stopped", playbackState());
    EXPECT_EQ(0u, phone_test::countOf(m_log.take(), "playTone"));
    set("config.UserInterface.Audio.SpeakerVolume", "Ringtone", "5");
}

TEST_F(UiCatalogueChoosersTest, ImageRowsOfThePhoneAndOfAModuleAndTheOneLineAChoiceWrites)
{
    open("Settings.Display.Background");
    auto *screen = topAs<ImagesScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"*phone_default.png", "sunrise.png", "waves.png", "../x.png", "mine.png"}), rows());
    EXPECT_EQ((std::vector<std::string>{R"(["image", "unpack"])"}), controlRuns());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonShow", "buttonOk"}), softkeys());
    screenshot("settings-images-phone");

    EXPECT_TRUE(noticed(kBackgroundNode, "Image", [&] { key(Qt::Key_2); }));
    EXPECT_EQ((std::vector<std::string>{"config.UserInterface.Display.Background Image sunrise.png"}), m_writes->take());
    EXPECT_EQ("sunrise.png", RConfiguration::optionalString(kBackgroundNode, "Image").value_or(""));
    // The window hands the new background to the tool.
    EXPECT_EQ((std::vector<std::string>{R"(["image", "set", "phone", "background", "sunrise.png"])"}), controlRuns());
    m_log.take();
    key(Qt::Key_4);
    EXPECT_TRUE(m_writes->take().empty()) << "\"../x.png\" is refused";
    EXPECT_NE(std::string::npos, m_log.take().find("Choice refused: \"../x.png\""));
    EXPECT_EQ("sunrise.png", checked());
    set(kBackgroundNode, "Image", "waves.png");
    EXPECT_EQ("waves.png", checked()) << "a change made elsewhere";
    set(kBackgroundNode, "Image", "phone_default.png");
    EXPECT_EQ("phone_default.png", checked());
    screen->actionBack();
    flushDeletes();

    // The screen saver's image; then a module's chooser: its own catalogue, no show key, and
    // its line names the module whatever the target.
    open("Settings.Display.ScreenSaver.Image");
    key(Qt::Key_3);
    EXPECT_EQ((std::vector<std::string>{"config.UserInterface.Display.ScreenSaver Image waves.png"}), m_writes->take());
    topScreen()->actionBack();
    flushDeletes();
    const struct {
        const char *screen, *line;
    } modules[] = {
        {"Settings.Console.Console2.Background", "config.Console.Console2.Display Background slate.png"},
        {"Settings.Console.Console2.ScreenSaver", "config.Console.Console2.Display ScreenSaver slate.png"},
    };
    for (const auto &m : modules) {
        SCOPED_TRACE(m.screen);
        open(m.screen);
        auto *console = topAs<ImagesScreen>();
        ASSERT_NE(nullptr, console);
        EXPECT_EQ("console", console->device());
        EXPECT_EQ(2, console->consoleNumber());
        EXPECT_EQ((std::vector<std::string>{"*console_default.png", "slate.png", "waves.png", "../x.png", "mine.png",
                                            "other.png"}),
                  rows());
        EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", "buttonOk"}), softkeys());
        key(Qt::Key_2);
        EXPECT_EQ((std::vector<std::string>{m.line}), m_writes->take());
        console->actionBack();
        flushDeletes();
    }
    set("config.Console.Console2.Display", "Background", "console_default.png");
    set("config.Console.Console2.Display", "ScreenSaver", "console_default.png");
    set("config.UserInterface.Display.ScreenSaver", "Image", "phone_default.png");

    // The chosen background is the idle screen's: the sun of sunrise.png below the clock.
    open("Settings.Display.Background");
    ASSERT_TRUE(noticed(kBackgroundNode, "Image", [&] { key(Qt::Key_2); }));
    ASSERT_EQ("sunrise.png", RConfiguration::optionalString(kBackgroundNode, "Image").value_or(""));
    ScreenStack::instance().goToRoot();
    flushDeletes();
    QCoreApplication::processEvents();
    const QImage idle = m_window->grab().toImage();
    EXPECT_EQ(qRgb(255, 220, 120), idle.pixel(400, 400)) << std::hex << idle.pixel(400, 400);
    screenshot("idle-background-sunrise");
    set(kBackgroundNode, "Image", "phone_default.png");
}

TEST_F(UiCatalogueChoosersTest, ImagePreviewShowsTheDevicesOrTheCustomFile)
{
    open("Settings.Display.Background");
    auto *screen = topAs<ImagesScreen>();
    ASSERT_NE(nullptr, screen);
    PreviewImage *preview = screen->preview();
    const struct {
        int row;
        const char *path;  // "" when refused
    } cases[] = {
        {1, "/usr/images/phone/sunrise.png"},
        {2, "/usr/images/custom/waves.png"},
        {4, "/usr/images/custom/mine.png"},
        {3, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        highlight(c.row);
        preview->setImagePath(QString());
        key(Qt::Key_F3);
        if (!*c.path) {
            EXPECT_FALSE(preview->isVisible());
            continue;
        }
        ASSERT_TRUE(preview->isVisible());
        EXPECT_EQ(rootPath(c.path), preview->imagePath().toStdString());
        if (c.row == 2)
            screenshot("settings-image-preview");
        key(Qt::Key_Escape);
        EXPECT_FALSE(preview->isVisible()) << "any key closes the preview";
        EXPECT_EQ("Settings.Display.Background", top());
    }
    EXPECT_TRUE(m_writes->take().empty()) << "a preview writes nothing";

    // A module's images come from its own folder.
    screen->actionBack();
    flushDeletes();
    open("Settings.Console.Console2.Background");
    highlight(1);
    key(Qt::Key_F3);
    preview = topAs<ImagesScreen>()->preview();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(rootPath("/usr/images/console/slate.png"), preview->imagePath().toStdString());
    key(Qt::Key_Escape);
}

TEST_F(UiCatalogueChoosersTest, ModuleLoadingNoteFollowsTheModulesLoadOfItsBackground)
{
    open("Settings.Console.Console2.Background");
    auto *screen = topAs<ImagesScreen>();
    ASSERT_NE(nullptr, screen);
    InfoBanner *banner = screen->banner();
    auto post = [&](int module, int flag) {
        QCoreApplication::postEvent(m_window.get(), new ExtLoadBackgroundEvent(module, flag));
        QCoreApplication::sendPostedEvents();
    };
    post(3, 0);
    EXPECT_FALSE(banner->isVisible()) << "another module's load";
    post(2, 0);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ("Loading the image...", banner->text().toStdString());
    screenshot("settings-images-module-loading");
    post(2, 1);
    EXPECT_TRUE(banner->isVisible()) << "the note stays a while after the load";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, 10000));

    // Not on top: nothing. A screen that comes on top while the note shows (a call) takes
    // it away with the keyboard it held.
    post(2, 0);
    ASSERT_TRUE(banner->isVisible());
    open("Settings.Display.Background");
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(m_window.get(), QWidget::keyboardGrabber());
    post(2, 0);
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(UiCatalogueChoosersTest, MissingOrBrokenCatalogueGivesAnEmptyListAndTheProgramRunsOn)
{
    const struct {
        const char *db, *screen, *error, *preview;
        bool remove;  // else the file is there without its table
    } cases[] = {
        {"/mnt/nand/images/images.db", "Settings.Display.Background", "Catalogue /mnt/nand/images/images.db cannot be opened",
         "previewImage(): Button is null", true},
        {"/mnt/nand/sounds/sounds.db", "Settings.Audio.Ringtones.Account1",
         "Catalogue /mnt/nand/sounds/sounds.db cannot be opened", "actionPlay(): Button is null", true},
        {"/mnt/nand/images/images.db", "Settings.Display.Background", "SQLite: no such table: Images",
         "previewImage(): Button is null", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.screen) + (c.remove ? " without file" : " without table"));
        const std::string file = rootPath(c.db);
        ASSERT_EQ(0, rename(file.c_str(), (file + ".away").c_str()));
        if (!c.remove)
            sql(c.db, "CREATE TABLE Other (x);");
        m_log.take();
        open(c.screen);
        EXPECT_EQ(c.screen, top());
        EXPECT_TRUE(rows().empty());
        EXPECT_NE(std::string::npos, m_log.take().find(c.error));
        if (c.remove && std::string(c.db).find("images") != std::string::npos)
            screenshot("settings-images-empty");
        key(Qt::Key_F3);
        EXPECT_NE(std::string::npos, m_log.take().find(c.preview));
        key(Qt::Key_Return);
        EXPECT_EQ(c.screen, top()) << "keys on the empty list change nothing";
        topScreen()->actionBack();
        flushDeletes();
        ASSERT_EQ(0, rename((file + ".away").c_str(), file.c_str()));
    }
}

}  // namespace
