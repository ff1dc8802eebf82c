// Pictures for a module's display, against the module simulator over its pty: where the
// configured pictures are taken from, the 24-bit RGB test and the converted copies in private
// temporary files, the key icons in their order and colours, and pictures requested through
// the `control` tool. Picture and SVG fixtures are made here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "console/ConsoleKeys.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ScanTimings.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/EventSender.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

// The tests write Background and ScreenSaver under this node, and the console made with address 1
// reads them back through its configured...Path() calls.
const char kDisplay[] = "config.Console.Console1.Display";
// Both colours are in lower case because centre() returns QColor::name(), which gives lower-case
// "#rrggbb", and the tests compare plain strings.
const char kGreen[] = "#10a020";
const char kRed[] = "#c01010";

std::string fileBytes(const std::string &devicePath)
{
    // The result holds raw bytes, zeros included, so it can be compared with what the simulator
    // received for a picture.
    return phone_test::readFile(phone_test::rootPath(devicePath));
}

bool exists(const std::string &devicePath)
{
    // lstat() doesn't follow links, so a symlink left at a temporary name counts as existing even
    // when its target is gone.
    struct stat st;
    return lstat(phone_test::rootPath(devicePath).c_str(), &st) == 0;
}

// A 16 x 8 picture of the format, saved under the device path in the suffix's format.
void picture(const std::string &devicePath, QImage::Format format)
{
    // A new indexed image has no colour table to take a colour from, so the indexed case is filled
    // as RGB32 first and the conversion then builds the table.
    QImage image(16, 8, format == QImage::Format_Indexed8 ? QImage::Format_RGB32 : format);
    image.fill(QColor(200, 40, 90, 255));
    if (format == QImage::Format_Indexed8)
        image = image.convertToFormat(QImage::Format_Indexed8);
    ASSERT_TRUE(image.save(QString::fromStdString(phone_test::rootPath(devicePath))));
}

// Samples the middle of a 32 x 32 icon. Data that can't be decoded gives "none", so a failed
// comparison shows that instead of a pixel read from a null image.
QString centre(const consolesim::Bytes &png)
{
    QImage image;
    image.loadFromData(png.data(), static_cast<int>(png.size()));
    return image.isNull() ? QString("none") : image.pixelColor(16, 16).name();
}

// Stands in for the program's window as the EventSender target. It keeps module and flag of each
// load event in order of arrival, so a test can check both the pairs and their sequence.
class Window : public QObject {
public:
    std::vector<std::pair<int, int>> notes;

protected:
    void customEvent(QEvent *event) override
    {
        // Other custom events sent to the window are dropped here, so the size of notes counts
        // load events alone.
        if (auto *e = dynamic_cast<ExtLoadBackgroundEvent *>(event))
            notes.push_back({e->getModule(), e->getFlag()});
    }
};

class ConsoleImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        // A square in the style's stand-in colour, and one that keeps its own.
        const std::string square =
            "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'><rect width='32' height='32' fill='#B1B1B1'/></svg>";
        // Both names get the same picture, so any difference in colour between the icons that
        // arrive comes from how the name is treated, not from the file.
        phone_test::writeFile(phone_test::rootPath("/var/images/blfUser.svg"), square);
        phone_test::writeFile(phone_test::rootPath("/var/images/CFUIcon.svg"), square);
        // Fixed colours replace the style's: the tests expect the first at image 9 and the second
        // at image 10. bringUp() also waits for the first one to know that the keys were made.
        setIconColourSource([] { return std::make_pair(QString(kGreen), QString(kRed)); });
        // The sender outlives the fixture while window is a member of it, so TearDown() has to
        // clear this pointer.
        EventSender::instance().setTarget(&window);
        // A fatal assertion inside a helper only leaves the helper; this wrapper makes SetUp()
        // stop as well, before a test uses a null sim or manager.
        ASSERT_NO_FATAL_FAILURE(startIdleLine(sim, manager, 1));
    }
    void TearDown() override
    {
        // The test's reference to the console goes first, then the manager; the simulator is still
        // there at the far end of the line while both shut down.
        console.reset();
        manager.reset();
        EventSender::instance().setTarget(nullptr);
        setIconColourSource(nullptr);
    }
    // Boot mode, event 1003, running; the full configuration has gone through on the line.
    void bringUp()
    {
        console = manager->createConsole(1);
        ASSERT_TRUE(console->updateInfo());
        // postEvent() takes ownership of the event and returns at once, so the waits below are
        // what show that it was handled.
        QCoreApplication::postEvent(console.get(), new CustomEvent(CustomEventType::ExtConsoleState2));
        // The main thread reads the style's colours when it makes the keys.
        ASSERT_TRUE(spinUntil([&] { return console->keys()->iconColours().first == kGreen; }, 5000));
        // Each try asks the module again before looking at the state, since the module needs time
        // to get from boot mode into its application.
        ASSERT_TRUE(phone_test::waitFor([&] { return console->updateInfo() && console->isState(StateRunning); }, 5000));
        // The 87-byte screensaver block ends the configuration, so the pictures and icons have
        // gone by then. They are the slow part, hence the longer limit.
        ASSERT_TRUE(spinUntil([&] { return sim->module(1).screensaverBlock.size() == 87; }, 20000));
    }
    void setBackground(const std::string &name)
    {
        // Changing the value alone isn't relied on to change the path: the configured name is
        // turned into a path here and set on the console, ready for loadBackground().
        RConfiguration::instance().setValue(kDisplay, "Background", name);
        console->setBackgroundPath(console->configuredBackgroundPath());
    }

    // Members are destroyed in reverse order, so the log capture and the window outlast the
    // simulator, manager and console declared after them.
    phone_test::LogCapture log;
    Window window;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
    std::shared_ptr<ExtBaseConsole> console;
};

}  // namespace

TEST_F(ConsoleImagesTest, FullConfigurationSendsThePicturesAndTheIconsInOrder)
{
    bringUp();
    // Comparing the whole list checks the order and rules out repeats: 64 comes directly after 0,
    // and 13 is not sent.
    EXPECT_EQ((std::vector<int>{0, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}), sim->module(1).imageStarts);
    const std::string background = fileBytes("/usr/images/console/console_default.png");
    const consolesim::Bytes sent = sim->receivedFile(1, "image-0");
    EXPECT_EQ(background, std::string(sent.begin(), sent.end())) << "a 24-bit RGB picture goes unchanged";
    EXPECT_EQ(kGreen, centre(sim->receivedFile(1, "image-9")).toStdString());
    EXPECT_EQ(kRed, centre(sim->receivedFile(1, "image-10")).toStdString());
    EXPECT_EQ("#b1b1b1", centre(sim->receivedFile(1, "image-5")).toStdString()) << "own colours";
    EXPECT_FALSE(exists("/tmp/1_image.png")) << "the icon file goes with the configuration";
}

TEST_F(ConsoleImagesTest, OtherFormatsAreSentAsPrivateConvertedCopies)
{
    bringUp();
    // The planted links point at this file. Its content is checked after each case, so a write
    // that followed the link would show.
    phone_test::writeFile(phone_test::rootPath("/tmp/victim"), "keep");
    const struct {
        const char *name;
        QImage::Format format;
        bool converted;
    } cases[] = {
        {"rgb.png", QImage::Format_RGB888, false},
        {"alpha.png", QImage::Format_ARGB32, true},
        {"palette.png", QImage::Format_Indexed8, true},
        {"wide.bmp", QImage::Format_ARGB32, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/usr/images/console/") + c.name;
        picture(path, c.format);
        const std::string temporary = std::string("/tmp/1_RGB888_") + c.name;
        // A link planted at the temporary name is removed, never written through.
        ASSERT_EQ(0, symlink(phone_test::rootPath("/tmp/victim").c_str(), phone_test::rootPath(temporary).c_str()));
        setBackground(c.name);
        // Empties the capture, so that the text taken after the load holds this load's lines and
        // not those of the case before.
        log.take();
        console->loadBackground();
        const std::string loaded = log.take();
        EXPECT_NE(std::string::npos, loaded.find("Device 1, load file " + (c.converted ? temporary : path))) << loaded;
        const consolesim::Bytes sent = sim->receivedFile(1, "image-0");
        if (!c.converted)
            EXPECT_EQ(fileBytes(path), std::string(sent.begin(), sent.end()));
        QImage got;
        ASSERT_TRUE(got.loadFromData(sent.data(), static_cast<int>(sent.size())));
        // name() leaves out alpha, so the same colour is expected whether the source had an alpha
        // channel, a palette or plain RGB.
        EXPECT_EQ(QColor(200, 40, 90).name(), got.pixelColor(3, 3).name());
        // In a PNG the 8-byte signature, the chunk length and type (4 + 4) and the width and
        // height (4 + 4) fill bytes 0 to 23, so the bit depth is at 24 and the colour type at 25.
        // A BMP has another layout and is left out.
        if (c.converted && std::string(c.name).find(".png") != std::string::npos) {
            EXPECT_EQ(2, sent[25]) << "RGB colour type";
            EXPECT_EQ(8, sent[24]) << "8 bits per colour";
        }
        // Works in both directions: a converted case must leave nothing at the name, while for
        // rgb.png the planted link must still be there, which shows that no copy was made.
        EXPECT_EQ(c.converted, !exists(temporary)) << "the copy is gone afterwards";
        unlink(phone_test::rootPath(temporary).c_str());
        EXPECT_EQ("keep", phone_test::readFile(phone_test::rootPath("/tmp/victim")));
        EXPECT_EQ(path, console->backgroundPath().toStdString()) << "the first path again";
    }

    // absent.png is never created, so the load has to give up before a transfer starts; an
    // unchanged number of starts shows that.
    const size_t before = sim->module(1).imageStarts.size();
    setBackground("absent.png");
    log.take();
    console->loadBackground();
    EXPECT_NE(std::string::npos, log.take().find("Converted image not saved. Abort load background"));
    EXPECT_EQ(before, sim->module(1).imageStarts.size()) << "nothing sent";
}

TEST_F(ConsoleImagesTest, ConfiguredNamesGiveTheirFolderAndUnsafeNamesTheDefault)
{
    console = manager->createConsole(1);
    const std::string standard = "/usr/images/console/console_default.png";
    const struct {
        // The null case has to stay first: it sets nothing, and the configuration is shared, so
        // after another case it would read that case's value.
        const char *value;  // null: the parameter is absent
        std::string path;
        bool refused;
    } cases[] = {
        {nullptr, standard, false},
        {"", standard, false},
        {"slate.png", "/usr/images/console/slate.png", false},
        {"logo.png", "/usr/images/custom/logo.png", false},
        {"../x.png", standard, true},
        {"-x.png", standard, true},
        {"a/b.png", standard, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        if (c.value)
            RConfiguration::instance().setValue(kDisplay, "ScreenSaver", c.value);
        log.take();
        EXPECT_EQ(c.path, console->configuredScreensaverPath().toStdString());
        // Equality also fails when an accepted name logs the refusal, so the empty value must give
        // the default path silently.
        EXPECT_EQ(c.refused, log.take().find("[Console 1] ScreenSaver is not a plain file name") != std::string::npos);
    }
    console->setBackgroundPath("");
    EXPECT_EQ(standard, console->backgroundPath().toStdString());
}

TEST_F(ConsoleImagesTest, PictureAskedForByTheControlToolIsLoadedBetweenTwoNotes)
{
    bringUp();
    manager->loadBackground(1, "/usr/images/console/slate.png");
    // The second note comes after the transfer, so the received file can be read below without
    // another wait.
    ASSERT_TRUE(spinUntil([&] { return window.notes.size() == 2; }, 10000));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}), window.notes);
    const consolesim::Bytes sent = sim->receivedFile(1, "image-0");
    EXPECT_EQ(fileBytes("/usr/images/console/slate.png"), std::string(sent.begin(), sent.end()));

    manager->loadScreensaver(1, "relative.png");
    EXPECT_TRUE(log.waitFor("[Console 1] image path refused: relative.png"));
    // The condition is never true, so this runs for the full 200 ms and gives a wrongly sent note
    // time to arrive.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(2u, window.notes.size()) << "a refused path loads nothing";
}

TEST_F(ConsoleImagesTest, PictureChosenDuringAConvertedTransferStopsItAndStays)
{
    bringUp();
    // A converted copy travels slowly: noise that compresses badly (tens of chunks), each
    // window's end answered late.
    QImage big(300, 200, QImage::Format_ARGB32);
    // A fixed seed gives the same picture on each run. The multiplication wraps at 32 bits, and
    // qRgba() keeps the low 8 bits of each argument, so the colours come from bits 24-31, 16-23
    // and 8-15. Unpacked, that is 300 x 200 x 3 = 180000 bytes.
    uint32_t noise = 12345;
    for (int y = 0; y < big.height(); y++)
        for (int x = 0; x < big.width(); x++) {
            noise = noise * 1103515245u + 12345u;
            big.setPixel(x, y, qRgba(noise >> 24, noise >> 16, noise >> 8, 255));
        }
    ASSERT_TRUE(big.save(QString::fromStdString(phone_test::rootPath("/usr/images/console/big.png"))));
    setBackground("big.png");
    // Set only after bringUp(), so the full configuration isn't slowed down too.
    sim->answerLate(1, 100);
    const size_t started = sim->module(1).imageStarts.size();
    // loadBackground() returns only when the transfer is over, so it needs its own thread. The
    // future's destructor waits for it, so a failed assertion below can't tear down the fixture
    // under a running load.
    auto load = std::async(std::launch::async, [this] { console->loadBackground(); });
    ASSERT_TRUE(phone_test::waitFor(
        [&] {
            // One copy of the state serves both conditions, so they describe the same moment.
            const consolesim::ModuleState m = sim->module(1);
            return m.imageStarts.size() == started + 1 && !m.chunkOrder.empty();
        },
        10000));
    // Comes from the test's thread while the load still holds the temporary path; the load must
    // notice the change, stop, and skip its usual step of restoring the earlier path.
    console->setBackgroundPath("/usr/images/console/slate.png");
    ASSERT_EQ(std::future_status::ready, load.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(log.waitFor("path to file was changed: /usr/images/console/slate.png"));
    EXPECT_EQ("/usr/images/console/slate.png", console->backgroundPath().toStdString())
        << "the new choice is not put back to the old one";
    EXPECT_FALSE(exists("/tmp/1_RGB888_big.png"));
}
